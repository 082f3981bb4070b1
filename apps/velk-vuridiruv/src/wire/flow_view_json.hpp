#pragma once

// The JSON forms of the flow view and of the reorder and analysis answers:
// compact, members in declaration order, absent values written null.

#include "velk/app/flow_view.hpp"
#include "velk/app/reorder_analysis.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/core/analysis.hpp"

#include <span>
#include <string>
#include <vector>

namespace velk::app {

// {"id","version","description","step_count","groups","ungrouped","exit_keys"};
// a group {"header":{"id","title","description"},"steps":[...]}; a step
// {"index","id","title","description","visible","category","reads","writes",
// "position","entry","exit","param_key","param_value","param_request",
// "param_condition"}.
void write_flow_view(json::JsonWriter& out, const FlowView& view);

// Writes a view part by part as write_flow_view writes it whole, so that the
// answer of "open_flow" is written while its steps are made. finish() closes
// the view after the last step.
class FlowViewJsonWriter final : public FlowViewSink {
public:
    explicit FlowViewJsonWriter(json::JsonWriter& out) noexcept;

    void frame(FlowView frame) override;
    void section(GroupHeader header) override;
    void sections_done() override;
    void step(StepInfo step) override;
    void finish();

private:
    json::JsonWriter& out_;
    std::vector<std::string> exit_keys_;
    bool in_section_ = false;
};

// The answer of "reorder_flow": {"dsl": text, "flow": view}.
[[nodiscard]] std::string reorder_result_json(const ReorderResult& result);

// The answer of "analyze_flow": [{"element_id","key","kind"}, ...], kind
// "MissingProducer".
[[nodiscard]] std::string analysis_items_json(std::span<const AnalysisItem> items);

} // namespace velk::app
