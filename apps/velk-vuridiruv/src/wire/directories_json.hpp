#pragma once

// The JSON form of FlowsDirInfo, the answer of "get_flows_dir_info".

#include "velk/app/directories.hpp"

#include <string>

namespace velk::app {

// Compact: {"base":…,"default_base":…,"is_default":…,"env_override":… or null}
[[nodiscard]] std::string flows_dir_info_json(const FlowsDirInfo& info);

} // namespace velk::app
