#pragma once

// The JSON forms of the flow view and of the reorder and analysis answers:
// compact, members in declaration order, absent values written null.

#include "velk/app/flow_view.hpp"
#include "velk/app/reorder_analysis.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/core/analysis.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

// {"id","version","description","step_count","groups","ungrouped","exit_keys"};
// a group {"header":{"id","title","description"},"steps":[...]}; a step
// {"index","id","title","description","visible","category","reads","writes",
// "position","entry","exit","param_key","param_value","param_request",
// "param_condition"}.
void write_flow_view(json::JsonWriter& out, const FlowView& view);

// Writes a view part by part as write_flow_view writes it whole, so that the
// answer of "open_flow" is written from the held steps without the view
// being held whole. A held step is kept as its text without the index (some
// 230 bytes where a StepInfo takes several hundred), in blocks of a
// megabyte; a block is freed once all its steps were handed over or let go,
// and the freed memory is handed back to the system every few megabytes, so
// the answer grows in its place. finish() closes the view after the last
// step.
class FlowViewJsonWriter final : public FlowViewSink {
public:
    explicit FlowViewJsonWriter(json::JsonWriter& out) noexcept;

    StepTicket hold(StepInfo step) override;
    // Takes room for the whole answer at once: the held texts and what the
    // view adds around them.
    void frame(FlowView frame) override;
    void section(GroupHeader header) override;
    void sections_done() override;
    void step(StepTicket ticket, std::uint64_t index) override;
    void let_go(StepTicket ticket) override;
    void drop_held() override;
    void finish();

private:
    struct Block {
        std::string text;
        // The held steps in it not yet handed over or let go.
        std::size_t held = 0;
    };
    // The text of the held step of `ticket` (its block's count unchanged).
    [[nodiscard]] std::string_view held_text(StepTicket ticket) const;
    // One step of block `block` is done with: a block with none left is
    // freed, unless steps are still being held in it.
    void done_with(std::size_t block);
    void freed(std::size_t bytes);

    json::JsonWriter& out_;
    std::vector<std::string> exit_keys_;
    bool in_section_ = false;
    // Writes a step's members before they are kept.
    json::JsonWriter scratch_;
    std::vector<Block> blocks_;
    // The block that takes the next held step, while steps are held.
    std::size_t open_block_ = no_block;
    std::size_t held_bytes_ = 0;
    std::size_t freed_since_release_ = 0;
    static constexpr std::size_t no_block = SIZE_MAX;
};

// The answer of "reorder_flow": {"dsl": text, "flow": view}.
[[nodiscard]] std::string reorder_result_json(const ReorderResult& result);

// The answer of "analyze_flow": [{"element_id","key","kind"}, ...], kind
// "MissingProducer".
[[nodiscard]] std::string analysis_items_json(std::span<const AnalysisItem> items);

} // namespace velk::app
