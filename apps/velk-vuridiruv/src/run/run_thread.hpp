#pragma once

// The body of a run thread ("run_flow") and of a resume thread
// ("resume_flow"), each owning its job. Both execute on the calling thread,
// so tests and benchmarks can run them directly with a control of their own
// (RunRegistry::enter).

#include "run/flow_cache.hpp"
#include "velk/app/runs.hpp"
#include "velk/core/model.hpp"
#include "velk/runtime/flow_space.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velk::app {

class RunControl;

struct RunJob {
    // Shared with the cache of parsed flows (flow_cache.hpp).
    std::shared_ptr<const ParsedFlow> flow;
    FlowSpace space;
    // stepDelayMs when "run_flow" was called.
    std::uint64_t step_delay_ms = 0;
};

// Runs the flow: entry defaults, the top-level elements in order until one
// fails or pauses, the step events through `control` (one "step-done" with
// the error for a failure), and when the space keeps traces the trace and
// manifest entry under a new run id (the trace's text made and stored while
// the run goes on, trace_stream.hpp). A trace that cannot be written (one
// longer than the trace reader takes among them) is reported on the error
// stream ("Trace-Schreiben fehlgeschlagen: {}") and in the trail, by an
// entry of kind "trace_not_written" with that line as its title just before
// the closing entry, and leaves "run_id" null; a manifest that cannot be
// updated on the error stream too ("Manifest-Update fehlgeschlagen: {}"),
// "run_id" staying set. Either failure, and a run id that cannot be drawn,
// is also sent to the page as "trace-write-failed" (payload null). None when
// the registry closed during the run: nothing was written or emitted after
// that.
[[nodiscard]] std::optional<RunResult> execute_run(const RunJob& job, const RunControl& control);

// execute_run, then "flow-completed" with the result ("trace-write-failed"
// before it when the run was not recorded). The answer is written
// while the trace and the manifest entry are, naming the run id it gets
// unless the trace cannot be written.
void run_thread_main(const RunJob& job, const RunControl& control);

struct ResumeJob {
    Flow flow;
    FlowSpace space;
    std::string key;
    std::optional<std::string> run_id;
    // Set only when a run id is given and the space keeps traces.
    std::optional<std::filesystem::path> runs_dir;
    // The context of the pause.
    VelkValue context;
    VelkValue answer;
    // The top-level index of the paused await.
    std::uint64_t position = 0;
    std::uint64_t step_delay_ms = 0;
};

// Continues the paused run: the answer at the key, the top-level elements
// from the position on with the step delay before each but the first, the
// step events through `control`; then, with a runs directory and a run id,
// the new records appended to the run's trace and its manifest entry updated
// (a failure is reported on the error stream as "Resume-Trace-Fortschreibung
// fehlgeschlagen: {}" and by the event "trace-write-failed"), "run_id" set to
// the given id. None when the registry closed during the run.
[[nodiscard]] std::optional<RunResult> execute_resume(const ResumeJob& job,
                                                      const RunControl& control);

// execute_resume, then "flow-completed" with the result.
void resume_thread_main(const ResumeJob& job, const RunControl& control);

} // namespace velk::app
