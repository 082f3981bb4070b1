#pragma once

// The JSON forms of the flow view and of the reorder and analysis answers:
// compact, members in declaration order, absent values written null.

#include "velk/app/flow_view.hpp"
#include "velk/app/reorder_analysis.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/core/analysis.hpp"

#include <span>
#include <string>

namespace velk::app {

// {"id","version","description","step_count","groups","ungrouped","exit_keys"};
// a group {"header":{"id","title","description"},"steps":[...]}; a step
// {"index","id","title","description","visible","category","reads","writes",
// "position","entry","exit","param_key","param_value","param_request",
// "param_condition"}.
void write_flow_view(json::JsonWriter& out, const FlowView& view);

// The answer of "open_flow".
[[nodiscard]] std::string flow_view_json(const FlowView& view);

// The answer of "reorder_flow": {"dsl": text, "flow": view}.
[[nodiscard]] std::string reorder_result_json(const ReorderResult& result);

// The answer of "analyze_flow": [{"element_id","key","kind"}, ...], kind
// "MissingProducer".
[[nodiscard]] std::string analysis_items_json(std::span<const AnalysisItem> items);

} // namespace velk::app
