#pragma once

// The records that the page sends as command arguments: the answers of a
// step run (StepInput) and the references chosen for a reference await
// (RefInput).

#include "velk/base/json/json_error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velk::json {
class JsonReader;
}

namespace velk::app {

// One answer of a step run.
struct StepInput {
    // The step index of the await the answer belongs to.
    std::uint64_t position = 0;
    // The context key that receives the answer.
    std::string key;
    // The answer as the user typed or picked it.
    std::string value;

    bool operator==(const StepInput&) const = default;
};

// One reference chosen by the user.
struct RefInput {
    std::string uri;
    // The shown name; none when absent or null.
    std::optional<std::string> label;

    bool operator==(const RefInput&) const = default;
};

// Reads a StepInput from the reader's next value: an object with "position",
// "key" and "value" in any order (other members skipped whatever they hold)
// or an array of exactly [position, key, value]. `position` is a JSON integer
// without sign, fraction or exponent. Failures are the reader's texts:
//   "missing field `{}`"        the first missing of position, key, value
//   "duplicate field `{}`"
//   "invalid type: string \"x\", expected u64", "invalid value: integer `-1`,
//   expected u64", "invalid type: integer `5`, expected a string"
//   "invalid type: {}, expected struct StepInput"      neither object nor array
//   "invalid length {n}, expected struct StepInput with 3 elements"
//   "invalid length {n}, expected fewer elements in array"   (read from a
//                                                             JsonValue)
[[nodiscard]] json::JsonResult<StepInput> read_step_input(json::JsonReader& reader);

// Reads a RefInput likewise: an object with "uri" (required) and "label"
// (missing or null: none), or an array of exactly [uri, label] with label a
// string or null. Failures as for StepInput with "struct RefInput" and
// "struct RefInput with 2 elements".
[[nodiscard]] json::JsonResult<RefInput> read_ref_input(json::JsonReader& reader);

} // namespace velk::app
