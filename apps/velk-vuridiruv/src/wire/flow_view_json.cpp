#include "wire/flow_view_json.hpp"

#include "velk/base/os/free_memory.hpp"
#include "wire/writer_parts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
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

// A step's members after its index.
void write_step_members(json::JsonWriter& out, const StepInfo& step) {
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
}

void write_step(json::JsonWriter& out, const StepInfo& step) {
    out.begin_object();
    out.key("index");
    out.unsigned_integer(step.index);
    write_step_members(out, step);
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

namespace {

// A held step's text is stored after its length.
using HeldLength = std::uint32_t;

// Held steps are kept in blocks of this size (a larger step in a block of its
// own), few enough to be counted cheaply, large enough to free whole pages.
constexpr std::size_t block_size = std::size_t{1} << 20;

// Freed blocks are handed back to the system after this many bytes: often
// enough that the answer grows in their place, seldom enough to cost little.
constexpr std::size_t release_every = std::size_t{8} << 20;

// What the answer adds to a held step's text: {"index":N, and } with a comma,
// the index having at most 20 digits.
constexpr std::size_t step_frame_bytes = 32;

} // namespace

StepTicket FlowViewJsonWriter::hold(StepInfo step) {
    scratch_.drop_text();
    scratch_.begin_object();
    write_step_members(scratch_, step);
    scratch_.end_object();
    // Without the braces: the index goes first when the step is written.
    const std::string_view members =
        std::string_view(scratch_.text()).substr(1, scratch_.text().size() - 2);
    const std::size_t needed = sizeof(HeldLength) + members.size();
    if (open_block_ == no_block ||
        blocks_[open_block_].text.size() + needed > blocks_[open_block_].text.capacity()) {
        open_block_ = blocks_.size();
        blocks_.emplace_back().text.reserve(std::max(block_size, needed));
    }
    Block& block = blocks_[open_block_];
    const StepTicket ticket{.value = (std::uint64_t{open_block_} << 32) | block.text.size()};
    const auto length = static_cast<HeldLength>(members.size());
    block.text.append(reinterpret_cast<const char*>(&length), sizeof length);
    block.text.append(members);
    ++block.held;
    held_bytes_ += members.size();
    return ticket;
}

std::string_view FlowViewJsonWriter::held_text(StepTicket ticket) const {
    const std::string& text = blocks_[ticket.value >> 32].text;
    const std::size_t at = ticket.value & 0xFFFFFFFFU;
    HeldLength length = 0;
    std::memcpy(&length, text.data() + at, sizeof length);
    return std::string_view(text).substr(at + sizeof length, length);
}

void FlowViewJsonWriter::done_with(std::size_t block) {
    Block& done = blocks_[block];
    if (--done.held > 0 || block == open_block_)
        return;
    const std::size_t bytes = done.text.capacity();
    std::string().swap(done.text);
    freed(bytes);
}

void FlowViewJsonWriter::freed(std::size_t bytes) {
    freed_since_release_ += bytes;
    if (freed_since_release_ >= release_every) {
        release_free_memory();
        freed_since_release_ = 0;
    }
}

void FlowViewJsonWriter::frame(FlowView frame) {
    // No step is held after the frame: the last block may be freed as well.
    open_block_ = no_block;
    const std::size_t texts =
        frame.id.size() + frame.version.size() + frame.description.value_or("").size() + 256;
    std::size_t exit_texts = 0;
    for (const std::string& key : frame.exit_keys)
        exit_texts += key.size() + 3;
    // The sections' headers are not known yet: an eighth more covers them
    // but in a flow made mostly of headers, whose answer is small.
    out_.reserve(held_bytes_ + held_bytes_ / 8 + frame.step_count * step_frame_bytes + texts +
                 exit_texts);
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

void FlowViewJsonWriter::step(StepTicket ticket, std::uint64_t index) {
    out_.begin_object();
    out_.key("index");
    out_.unsigned_integer(index);
    out_.raw_members(held_text(ticket));
    out_.end_object();
    done_with(static_cast<std::size_t>(ticket.value >> 32));
}

void FlowViewJsonWriter::let_go(StepTicket ticket) {
    done_with(static_cast<std::size_t>(ticket.value >> 32));
}

void FlowViewJsonWriter::drop_held() {
    std::size_t bytes = 0;
    for (const Block& block : blocks_)
        bytes += block.text.capacity();
    blocks_ = {};
    open_block_ = no_block;
    held_bytes_ = 0;
    freed(bytes);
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
