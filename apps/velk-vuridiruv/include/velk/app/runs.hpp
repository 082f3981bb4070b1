#pragma once

// Live runs: "run_flow" runs a flow in one go on a thread of its own,
// "resume_flow" continues a run that paused at an await on another. Both
// check what can fail first and answer at once; the thread then reports each
// step to the page ("step-active", "step-done") and its end ("flow-completed"
// with a RunResult), and, when the flow's space keeps traces, records the run
// in the runs directory: the trace file and the manifest entry (written
// atomically, under the runs directory's and the run's locks, so that runs
// ending together lose nothing). A run whose trace or manifest entry is not
// written sends "trace-write-failed" (payload null) before its
// "flow-completed".
//
// Numberings: the step list (build_step_map, flow_view.hpp) counts the
// top-level elements with each top-level group replaced by its children;
// "step_index", "steps_run" and the step events use it. "position" counts
// top-level elements.
//
// The records below are sent as compact JSON, members in declaration order,
// absent values as null.

#include "velk/app/app_env.hpp"
#include "velk/app/page_inputs.hpp"
#include "velk/base/json/json_error.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/core/value.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

class App;

// One line of a run's trail.
struct TrailEntry {
    // The step's id; the flow id for the entries that open and close a run.
    std::string step_id;
    std::uint64_t step_index = 0;
    // Always equal to step_id.
    std::string element_id;
    std::optional<std::string> title;
    // "flow", "step" or the element's category (element_category).
    std::string category;
    // now_timestamp when the entry was made.
    std::string timestamp;
    // "step_completed", "flow_started", "flow_completed", "flow_failed" or
    // "await_entered".
    std::string kind;

    bool operator==(const TrailEntry&) const = default;
};

// The payload of "step-active".
struct StepActivePayload {
    std::string element_id;
    std::uint64_t step_index = 0;
};

// The payload of "step-done".
struct StepDonePayload {
    std::string element_id;
    std::uint64_t step_index = 0;
    // The keys the element declares to write; empty for a failure.
    std::vector<std::string> writes;
    // None for a completed step; the message of the failure that ends a run.
    std::optional<std::string> error;
    TrailEntry trail_entry;
    // After the step; for a failure, before the failing top-level element.
    // Written as context_json gives it.
    VelkValue context;
};

// The payload of "flow-completed".
struct RunResult {
    // "ok", "error" or "awaiting".
    std::string status;
    // Steps (of the step list) reported done during the run.
    std::uint64_t steps_run = 0;
    // After the last element ("ok"), before the failing or pausing top-level
    // element. Written as context_json gives it.
    VelkValue context;
    std::vector<TrailEntry> trail;
    // The EngineError message ("error").
    std::optional<std::string> error;
    // The await's question ("awaiting").
    std::optional<std::string> request;
    // The failing or pausing top-level element.
    std::optional<std::uint64_t> position;
    // The key the await waits for ("awaiting").
    std::optional<std::string> key;
    // The await's options, written {"uri"} or {"uri","label"} in that order
    // (options_to_json); empty otherwise.
    std::vector<VelkRef> options;
    // "multiselect", "select" or "text" ("text" unless awaiting).
    std::string input_type = "text";
    // The run id when the trace was written (a resume: the id it was given,
    // whenever it appends).
    std::optional<std::string> run_id;
};

// The current time in UTC as "%Y-%m-%dT%H:%M:%SZ", e.g. 2024-05-01T08:30:00Z.
[[nodiscard]] std::string now_timestamp();
// The same text without a copy, for callers that stamp every element: valid
// until the calling thread's next call.
[[nodiscard]] const std::string& current_timestamp();

// A context as the page sees it: dict_to_json of a Dict, {} for any other
// value.
[[nodiscard]] json::JsonValue context_json(const VelkValue& context);

// The options of a paused await as compact JSON: an array of one object per
// option, in order, with "uri" and then, only when the option has one,
// "label" (the one record member left out rather than written null).
[[nodiscard]] std::string options_to_json(std::span<const VelkRef> options);

// A context value from the JSON the page sends back:
//   null, true/false, text         Null, Bool, String
//   an integer within i64          Int; an unsigned one above it: Double
//   any other number               Double
//   an array                       Array of the converted items
//   an object whose "$ref" is a    Ref {uri: that text, label: "label" when
//   text                           it is a text}; other members ignored
//   any other object               Dict of the converted members
[[nodiscard]] VelkValue json_to_value(const json::JsonValue& value);

// The context of "resume_flow" from its `contextJson`: the empty text gives
// an empty Dict; otherwise one JSON object (strict reader, at most 127 levels)
// whose members, in ascending byte order of their names, are converted with
// json_to_value and written with set_path, so "a.b" lands as b inside the
// Dict a. Fails with the reader's error, or for a JSON value that is no
// object "invalid type: {what came}, expected a map" at its position.
[[nodiscard]] json::JsonResult<VelkValue> context_from_json(std::string_view text);

// The answer given to an await:
//   `refs` given (even empty)    an Array of Ref values, one per RefInput, in
//                                order; `value` ignored
//   otherwise, single answer     a String of `value` ("" when absent)
//   otherwise, multiple choice   a List of Strings: `value` ("" when absent)
//                                split at every ",", each piece trimmed of
//                                Unicode white space, empty pieces dropped
[[nodiscard]] VelkValue answer_value(const std::optional<std::string>& value,
                                     const std::optional<std::vector<RefInput>>& refs,
                                     bool multiple_choice);

// The write check of a runs directory before a run, resume or step run: none
// passes untouched; otherwise the directory is created with its parents and
// the probe ".velk-write-probe" (content "velk") is written in it and
// removed again (a failed removal is ignored). Fails with "err.runsDirUnwritable"
// (localized) and the system's error, e.g. "... (Not a directory (os error
// 20)) ...".
[[nodiscard]] std::expected<void, std::string>
check_runs_dir_writable(const AppEnv& env, const std::optional<std::filesystem::path>& runs_dir);

// Command "run_flow": reads and parses the flow file (its errors unchanged:
// "err.fileRead", "err.fileUtf8", "err.decrypt", "err.decryptUtf8",
// "err.dslParse", "err.parse"), takes the step delay from the configuration,
// probes the runs directory when the flow's space keeps traces
// ("err.runsDirUnwritable"), and starts the run thread through the App's
// registry (its failure: the system's error text, not localized). The run's
// progress and result arrive as events.
[[nodiscard]] std::expected<void, std::string> run_flow(App& app, std::string_view path);

// The arguments of "resume_flow".
struct ResumeRequest {
    std::string path;
    // The top-level index of the paused await.
    std::uint64_t position = 0;
    std::string key;
    std::optional<std::string> value;
    std::optional<std::vector<RefInput>> refs;
    std::string context_json;
    std::optional<std::string> run_id;
};

// Command "resume_flow": reads and parses the flow (errors as "run_flow"),
// rebuilds the context (context_from_json; failure "err.contextParse" with
// the reader's text), builds the answer (answer_value, multiple choice when
// input_type_for_key names the key "multiselect"), takes the step delay,
// probes the runs directory only when a run id is given and the space keeps
// traces ("err.runsDirUnwritable"), and starts the resume thread (its
// failure: the system's error text). A position beyond the flow is not
// checked here: the thread ends with status "error".
[[nodiscard]] std::expected<void, std::string> resume_flow(App& app, const ResumeRequest& request);

} // namespace velk::app
