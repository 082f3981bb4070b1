#pragma once

// The JSON forms of the run records: the step events, the run and step-run
// results and the run history answers. Compact, members in declaration order,
// absent values written null (an await option's "label" alone is left out
// when absent, options_to_json).

#include "run/record_texts.hpp"
#include "run/step_run.hpp"
#include "velk/app/runs.hpp"
#include "velk/base/json/compact_text.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/runtime/aggregation.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/trace.hpp"
#include "wire/trail_entry_view.hpp"
#include "wire/value_writer.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

// [{"uri"}, {"uri","label"}, ...]: "label" only when the option has one.
// `Writer`: json::JsonWriter or json::CompactText.
template <class Writer>
void write_options(Writer& out, std::span<const VelkRef> options);

// {"step_id","step_index","element_id","title","category","timestamp","kind"}
// `Writer`: json::JsonWriter or json::CompactText.
template <class Writer>
void write_trail_entry(Writer& out, const TrailEntryView& entry);
template <class Writer>
void write_trail_entry(Writer& out, const TrailEntry& entry) {
    write_trail_entry(out, view_of(entry));
}

// A value as value_to_json makes it (renderings.hpp), written straight from
// the value: the same text as write_json(value_to_json(value)).
void write_value(json::JsonWriter& out, const VelkValue& value);

// context_json of the context, written straight from the value.
void write_context(json::JsonWriter& out, const VelkValue& context);

// A record's text up to its "context_state" key, and the rest after its
// context. `Writer`: json::JsonWriter or json::CompactText.
template <class Writer>
void write_record_head(Writer& out, const RecordFields& fields);
template <class Writer>
void write_record_tail(Writer& out, const RecordFields& fields);

// The fields of a kept record but its context.
[[nodiscard]] RecordFields fields_of(const StepRecord& record);

// {"seq","element_id","kind","start_time","end_time","context_state","status"},
// as write_trace_record (velk/runtime/trace.hpp) writes a stored record.
void write_step_record(json::JsonWriter& out, const StepRecord& record);
// The same, the context written through `contexts` (none: as above).
void write_step_record(json::JsonWriter& out, const StepRecord& record, ValueWriter* contexts);

// "step-active": {"element_id","step_index"}
[[nodiscard]] std::string step_active_json(const StepActivePayload& payload);

// "step-done": {"element_id","step_index","writes","error","trail_entry","context"}
[[nodiscard]] std::string step_done_json(const StepDonePayload& payload);

// A "step-done" text and where its context begins: the context is the last
// member, its value runs from `context_at` to the closing brace
// (EventSink::emit_with_context).
struct StepDoneText {
    std::string json;
    std::size_t context_at = 0;
};
[[nodiscard]] StepDoneText step_done_text(const StepDonePayload& payload);

// The "step_completed" entries that a run's "step-done" events sent, kept
// small (the step's element, its index, a time stamp) and written into the
// run's answer when it ends: they go before the entry `first` of the
// result's trail. The elements must outlive the answer.
struct SentSteps {
    struct Step {
        const Element* element = nullptr;
        std::uint64_t step_index = 0;
        // An index into `stamps`.
        std::uint32_t stamp = 0;
    };
    std::size_t first = 0;
    std::vector<Step> steps;
    // The distinct time stamps, in order: a run's steps share a few.
    std::vector<std::string> stamps;
    // How many steps are expected: room for them is taken at the first.
    std::size_t expected = 0;

    void add(const Element& element, std::uint64_t step_index, std::string_view timestamp);
};

// What the "step-done" events of one run carry from one to the next.
struct StepDoneSeries {
    // The steps' trail entries.
    SentSteps trail;
    // The length of the last event, room for the next one.
    std::size_t last_size = 0;
};

// A "step-done" payload whose parts stay where they are (a step's element).
struct StepDoneView {
    std::string_view element_id;
    std::uint64_t step_index = 0;
    std::span<const std::string> writes;
    // None for a completed step.
    const std::string* error = nullptr;
    TrailEntryView trail_entry;
    const VelkValue& context;
    // context_json of `context` when it is written already (the record of
    // the same step holds it); empty: written from the value.
    std::string_view context_text = {};
};

// The view of a whole payload.
[[nodiscard]] StepDoneView view_of(const StepDonePayload& payload);

// step_done_text of the payload the view shows, in room the size of the
// series' last event.
[[nodiscard]] StepDoneText step_done_text(const StepDoneView& payload, StepDoneSeries& series);

// "flow-completed": {"status","steps_run","context","trail","error","request",
// "position","key","options","input_type","run_id"}
[[nodiscard]] std::string run_result_json(const RunResult& result);
// The same text for the result whose trail has the entries `sent` holds
// too, at their place.
[[nodiscard]] std::string run_result_json(const RunResult& result, const SentSteps& sent);

// "step_flow": {"status","completed","position","element_id","records",
// "request","key","options","input_type","error","trace_write_failed"}
[[nodiscard]] std::string step_run_result_json(const StepRunResult& result);

// "list_runs": [{"run_id","started_at","status","flow_id","file"}, ...]
[[nodiscard]] std::string manifest_entries_json(const ManifestJson& entries);

// "load_trace": {"run_id","flow_id","flow_version","started_at","finished_at",
// "status","records"}
[[nodiscard]] std::string trace_json(const VelkTrace& trace);

// "get_aggregation": {"flow_id","run_count","noop_step_counts":[{"element_id",
// "kind","runs","noop_count"}],"abort_counts":{id: n},"empty_await_keys":[...]}
[[nodiscard]] std::string aggregation_json(const RunAggregation& aggregation);

} // namespace velk::app
