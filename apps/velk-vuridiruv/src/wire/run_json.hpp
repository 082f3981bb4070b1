#pragma once

// The JSON forms of the run records: the step events, the run and step-run
// results and the run history answers. Compact, members in declaration order,
// absent values written null (an await option's "label" alone is left out
// when absent, options_to_json).

#include "run/step_run.hpp"
#include "velk/app/runs.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/runtime/aggregation.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/trace.hpp"
#include "wire/value_writer.hpp"

#include <span>
#include <string>

namespace velk::app {

// [{"uri"}, {"uri","label"}, ...]: "label" only when the option has one.
void write_options(json::JsonWriter& out, std::span<const VelkRef> options);

// {"step_id","step_index","element_id","title","category","timestamp","kind"}
void write_trail_entry(json::JsonWriter& out, const TrailEntry& entry);

// A value as value_to_json makes it (renderings.hpp), written straight from
// the value: the same text as write_json(value_to_json(value)).
void write_value(json::JsonWriter& out, const VelkValue& value);

// context_json of the context, written straight from the value.
void write_context(json::JsonWriter& out, const VelkValue& context);

// {"seq","element_id","kind","start_time","end_time","context_state","status"}
void write_trace_record(json::JsonWriter& out, const TraceRecord& record);
void write_step_record(json::JsonWriter& out, const StepRecord& record);
// The same, the context written through `contexts` (none: as above).
void write_step_record(json::JsonWriter& out, const StepRecord& record, ValueWriter* contexts);

// "step-active": {"element_id","step_index"}
[[nodiscard]] std::string step_active_json(const StepActivePayload& payload);

// "step-done": {"element_id","step_index","writes","error","trail_entry","context"}
[[nodiscard]] std::string step_done_json(const StepDonePayload& payload);

// "flow-completed": {"status","steps_run","context","trail","error","request",
// "position","key","options","input_type","run_id"}
[[nodiscard]] std::string run_result_json(const RunResult& result);

// "step_flow": {"status","completed","position","element_id","records",
// "request","key","options","input_type","error"}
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
