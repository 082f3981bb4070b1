#include "wire/flow_view_json.hpp"

#include "wire/writer_parts.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

namespace velk::app {
namespace {

using wire_parts::optional_text;
using wire_parts::texts;

void optional_value(json::JsonWriter& out, const std::optional<json::JsonValue>& value) {
    if (value)
        out.value(*value);
    else
        out.null();
}

// A coordinate in the shortest decimal form that reads back as the same
// float: those digits read as a double print as the same digits, so 0.1f
// comes out 0.1, not 0.10000000149011612.
void coordinate(json::JsonWriter& out, float value) {
    if (!std::isfinite(value)) {
        out.null();
        return;
    }
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    double widened = value;
    if (written.ec == std::errc())
        std::from_chars(digits, written.ptr, widened);
    out.number(widened);
}

void write_step(json::JsonWriter& out, const StepInfo& step) {
    out.begin_object();
    out.key("index");
    out.unsigned_integer(step.index);
    out.key("id");
    out.string(step.id);
    out.key("title");
    optional_text(out, step.title);
    out.key("description");
    optional_text(out, step.description);
    out.key("visible");
    out.boolean(step.visible);
    out.key("category");
    out.string(step.category);
    out.key("reads");
    texts(out, step.reads);
    out.key("writes");
    texts(out, step.writes);
    out.key("position");
    if (step.position) {
        out.begin_array();
        coordinate(out, step.position->first);
        coordinate(out, step.position->second);
        out.end_array();
    } else {
        out.null();
    }
    out.key("entry");
    optional_value(out, step.entry);
    out.key("exit");
    optional_value(out, step.exit);
    out.key("param_key");
    optional_text(out, step.param_key);
    out.key("param_value");
    optional_value(out, step.param_value);
    out.key("param_request");
    optional_text(out, step.param_request);
    out.key("param_condition");
    optional_text(out, step.param_condition);
    out.end_object();
}

// The view's members up to the opening of its sections.
void open_view(json::JsonWriter& out, const FlowView& view) {
    out.begin_object();
    out.key("id");
    out.string(view.id);
    out.key("version");
    out.string(view.version);
    out.key("description");
    optional_text(out, view.description);
    out.key("step_count");
    out.unsigned_integer(view.step_count);
    out.key("groups");
    out.begin_array();
}

// A section up to the opening of its steps.
void open_section(json::JsonWriter& out, const GroupHeader& header) {
    out.begin_object();
    out.key("header");
    out.begin_object();
    out.key("id");
    out.string(header.id);
    out.key("title");
    out.string(header.title);
    out.key("description");
    optional_text(out, header.description);
    out.end_object();
    out.key("steps");
    out.begin_array();
}

void close_section(json::JsonWriter& out) {
    out.end_array();
    out.end_object();
}

// From the end of the sections to the opening of the ungrouped steps.
void open_ungrouped(json::JsonWriter& out) {
    out.end_array();
    out.key("ungrouped");
    out.begin_array();
}

void close_view(json::JsonWriter& out, const std::vector<std::string>& exit_keys) {
    out.end_array();
    out.key("exit_keys");
    texts(out, exit_keys);
    out.end_object();
}

} // namespace

void write_flow_view(json::JsonWriter& out, const FlowView& view) {
    open_view(out, view);
    for (const StepGroup& group : view.groups) {
        open_section(out, group.header);
        for (const StepInfo& step : group.steps)
            write_step(out, step);
        close_section(out);
    }
    open_ungrouped(out);
    for (const StepInfo& step : view.ungrouped)
        write_step(out, step);
    close_view(out, view.exit_keys);
}

FlowViewJsonWriter::FlowViewJsonWriter(json::JsonWriter& out) noexcept : out_(out) {}

// A step's text takes some 300 bytes; room for more than that is taken up
// front. Room that stays unwritten costs address space only, while an answer
// that outgrows its room is copied whole into a twice as large one.
constexpr std::uint64_t room_per_step = 512;

void FlowViewJsonWriter::frame(FlowView frame) {
    out_.reserve(static_cast<std::size_t>(frame.step_count * room_per_step));
    open_view(out_, frame);
    exit_keys_ = std::move(frame.exit_keys);
}

void FlowViewJsonWriter::section(GroupHeader header) {
    if (in_section_)
        close_section(out_);
    open_section(out_, header);
    in_section_ = true;
}

void FlowViewJsonWriter::sections_done() {
    if (in_section_)
        close_section(out_);
    in_section_ = false;
    open_ungrouped(out_);
}

void FlowViewJsonWriter::step(StepInfo step) {
    write_step(out_, step);
}

void FlowViewJsonWriter::finish() {
    close_view(out_, exit_keys_);
}

std::string reorder_result_json(const ReorderResult& result) {
    json::JsonWriter out;
    out.begin_object();
    out.key("dsl");
    out.string(result.dsl);
    out.key("flow");
    write_flow_view(out, result.flow);
    out.end_object();
    return out.take();
}

std::string analysis_items_json(std::span<const AnalysisItem> items) {
    json::JsonWriter out;
    out.begin_array();
    for (const AnalysisItem& item : items) {
        out.begin_object();
        out.key("element_id");
        out.string(item.element_id);
        out.key("key");
        out.string(item.key);
        out.key("kind");
        out.string(analysis_kind_name(item.kind));
        out.end_object();
    }
    out.end_array();
    return out.take();
}

} // namespace velk::app
