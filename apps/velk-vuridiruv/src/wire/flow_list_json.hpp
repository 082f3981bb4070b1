#pragma once

// The JSON form of the flow list, the answer of "list_flows".

#include "velk/app/flow_list.hpp"

#include <span>
#include <string>

namespace velk::app {

// A compact array of {"name": ..., "path": ...} objects, in the list's order.
[[nodiscard]] std::string flow_list_json(std::span<const FlowListEntry> entries);

} // namespace velk::app
