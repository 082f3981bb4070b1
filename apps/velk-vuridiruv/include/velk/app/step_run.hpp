#pragma once

// Command "step_flow": the page's step run. Every call reads the flow file
// again, starts from a fresh context (the entry defaults), and executes the
// flow's steps from the first up to `target`, each answer of `inputs` written
// at its key just before the step at its position (the first answer of a
// position counts; as multiple choice when that step is a multiselect await:
// answer_value, runs.hpp). It runs on the calling thread and neither waits
// nor emits events; every call executes all steps again, connect elements
// included.
//
// Steps: every element that is no group, in document order, each group
// replaced by its elements at any depth; `target` and the answers' positions
// count them. A call whose steps all ran (no steps, or target >= n - 1) is
// recorded: a trace under a new run id (status "ok") and its manifest entry,
// in the runs directory of the flow's space whether or not the space keeps
// traces. A trace that cannot be written, a run id that cannot be drawn and
// a manifest that cannot be updated are reported in the answer
// ("trace_write_failed"); the last also on the error stream
// ("Manifest-Update fehlgeschlagen: {}").

#include "velk/app/app_env.hpp"
#include "velk/app/page_inputs.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace velk::app {

// The answer as compact JSON, members in this order:
//   "status"      "ok", "error" or "awaiting"
//   "completed"   true when the call ran to the end of the steps
//   "position"    the failing or pausing step, else min(n - 1, target); 0
//                 without steps
//   "element_id"  the id of the step at "position"; null without steps
//   "records"     one trace record per executed step ({"seq","element_id",
//                 "kind","start_time","end_time","context_state","status"}),
//                 seq = step index; a pausing await makes none, a failing
//                 step a "failed" one with the context before it
//   "request", "key"   the open await's question and key, else null
//   "options"     the open await's options ({"uri"[,"label"]}), else []
//   "input_type"  the open await's input type name, else "text"
//   "error"       the failing step's message, else null
//   "trace_write_failed"  true when the call ran to the end but its trace or
//                 the trace's manifest entry was not written, else false
// Failures (localized, nothing executed): reading and parsing the flow file
// ("err.fileRead", "err.fileUtf8", "err.decrypt", "err.decryptUtf8",
// "err.dslParse", "err.parse"); the runs directory's write check
// ("err.runsDirUnwritable").
[[nodiscard]] std::expected<std::string, std::string> step_flow(const AppEnv& env,
                                                                std::string_view path,
                                                                std::uint64_t target,
                                                                std::span<const StepInput> inputs);

} // namespace velk::app
