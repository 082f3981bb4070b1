#pragma once

// The JSON forms of VelkConfig: the configuration file's text and the answer
// of "get_config". Reading follows the rules in velk/app/config.hpp.

#include "velk/app/config.hpp"

#include <string>

namespace velk::app {

// The file's written form: members in declaration order, every member
// written (absent values as null), two blanks of indentation per level, a
// line feed after every line but the last closing brace. The default record
// gives these 14 lines:
//   {
//     "window": {
//       "width": 1200,
//       "height": 800,
//       "x": null,
//       "y": null
//     },
//     "run": {
//       "stepDelayMs": 800
//     },
//     "lang": null,
//     "flowsBaseDir": null,
//     "theme": null
//   }
[[nodiscard]] std::string config_file_text(const VelkConfig& config);

// The same members in the same order as compact JSON: the answer of
// "get_config".
[[nodiscard]] std::string config_json(const VelkConfig& config);

} // namespace velk::app
