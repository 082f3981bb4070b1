// The run thread and the resume thread.

#include "run/run_thread.hpp"

#include "run/error_stream.hpp"
#include "run/flow_run_env.hpp"
#include "run/run_id.hpp"
#include "run/run_loop.hpp"
#include "run/step_text_thread.hpp"
#include "run/trace_store.hpp"
#include "run/trace_stream.hpp"
#include "run/trail_recorder.hpp"
#include "velk/app/flow_view.hpp"
#include "velk/app/run_registry.hpp"
#include "velk/base/os/display_text.hpp"
#include "wire/run_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace velk::app {

using velk::detail::os_error_text;

namespace {

// An entry that opens or closes a run: the flow id as step and element id,
// category "flow".
TrailEntry flow_trail_entry(const Flow& flow, std::uint64_t step_index, std::string kind,
                            std::string title, std::string timestamp = now_timestamp()) {
    return TrailEntry{
        .step_id = flow.id,
        .step_index = step_index,
        .element_id = flow.id,
        .title = std::move(title),
        .category = "flow",
        .timestamp = std::move(timestamp),
        .kind = std::move(kind),
    };
}

// The entry that names the step at which a run failed or paused.
TrailEntry run_end_trail_entry(const CurrentStep& step, std::string kind) {
    return TrailEntry{
        .step_id = step.id,
        .step_index = step.index,
        .element_id = step.id,
        .title = std::nullopt,
        .category = "step",
        .timestamp = now_timestamp(),
        .kind = std::move(kind),
    };
}

// The step that started last, or else the top-level element itself: a group
// that fails or pauses before any child started is named by its own id.
CurrentStep chosen_step(const TrailRecorder& recorder, const Flow& flow, std::size_t position) {
    if (recorder.current_step())
        return *recorder.current_step();
    return CurrentStep{flow.elements[position].id, position};
}

// The trace of a run in the making: its id, drawn at the start so that the
// records can go to their file during the run, and their stream.
struct RunTrace {
    std::expected<std::string, std::error_code> run_id;
    std::unique_ptr<TraceStream> stream;
};

RunTrace start_run_trace(const Flow& flow, const std::filesystem::path& runs_dir,
                         const std::string& started_at) {
    RunTrace trace{.run_id = new_run_id(), .stream = nullptr};
    if (trace.run_id)
        trace.stream = std::make_unique<TraceStream>(
            runs_dir, new_trace_head(flow, *trace.run_id, started_at, "ok"));
    return trace;
}

// The error stream's line for a trace that could not be written: the
// failure under "Trace-Schreiben fehlgeschlagen: ", which a write failure's
// own text already begins with.
std::string trace_failure_line(std::string_view failure) {
    constexpr std::string_view prefix = "Trace-Schreiben fehlgeschlagen: ";
    if (failure.starts_with(prefix))
        return std::string(failure);
    return fmt::format("{}{}", prefix, failure);
}

// The note in a run's trail that its trace was not written, with the error
// stream's line: it goes before the closing entry, which stays last.
void note_unrecorded(RunResult& result, const Flow& flow, std::string line) {
    const auto place = result.trail.empty() ? result.trail.end() : result.trail.end() - 1;
    result.trail.insert(
        place, flow_trail_entry(flow, result.steps_run, "trace_not_written", std::move(line)));
}

// Reports what went wrong on the error stream, and in the trail when the
// trace is not written; whether it is.
bool report_outcome(const NewTraceOutcome& outcome, RunResult& result, const Flow& flow) {
    if (!outcome.trace) {
        std::string line = trace_failure_line(outcome.trace.error());
        report_error_line(line);
        note_unrecorded(result, flow, std::move(line));
        return false;
    }
    if (!outcome.manifest)
        report_error_line(
            fmt::format("Manifest-Update fehlgeschlagen: {}", outcome.manifest.error()));
    return true;
}

// Reports a run id that could not be drawn, on the error stream and in the
// trail; whether there is one.
bool has_run_id(const RunTrace& trace, RunResult& result, const Flow& flow) {
    if (trace.run_id)
        return true;
    std::string line = trace_failure_line(os_error_text(trace.run_id.error()));
    report_error_line(line);
    note_unrecorded(result, flow, std::move(line));
    return false;
}

// A finished run, not yet recorded.
struct FinishedRun {
    RunResult result;
    RunTrace trace;
    std::string started_at;
    // The completed steps sent with "step-done", which the result's trail
    // leaves out.
    SentSteps sent;
};

// The run itself: the elements, the events, the result; the records in the
// trace stream when the space keeps traces. Without `whole_trail`, the
// result's trail leaves out the entries sent with "step-done", whose text
// the finished run has.
std::optional<FinishedRun> run_elements(const RunJob& job, const RunControl& control,
                                        bool whole_trail) {
    const Flow& flow = job.flow->flow;
    const StepMap& steps = job.flow->step_map;
    const std::string started_at = now_timestamp();
    // The trail opens with the entry of the start, then one per step sent.
    StepDoneSeries events;
    events.trail.first = 1;
    events.trail.expected = steps.size();
    PageStepSink sink(control, &events);
    TrailRecorder recorder(
        sink, steps, job.step_delay_ms, &control, 0,
        {flow_trail_entry(flow, 0, "flow_started",
                          fmt::format("Flow '{}' v{} started", flow.id, flow.version),
                          started_at)});
    if (!whole_trail)
        recorder.leave_sent_entries_to_sink();
    RecordTexts records;
    FlowRunEnv run_env(job.space);
    RunTrace trace;
    if (job.space.runs_trace)
        trace = start_run_trace(flow, job.space.runs_dir, started_at);
    RecordHandOver hand_over(records, trace.stream.get());
    // The records and the events of the steps are written beside the run;
    // it waits for them once it ends, and writes the rest itself.
    StepTextThread texts(sink, records, hand_over);
    recorder.defer_texts_to(&texts);
    RegistryPacing pacing(control, 0);
    LoopEnd end = run_top_level(flow, apply_entry_defaults(flow, new_dict_value()), 0, recorder,
                                run_env.env(), pacing);
    // The end is written on this thread: the failed record and its event
    // after every step's.
    texts.finish();

    RunResult result;
    switch (end.kind) {
    case LoopEnd::Kind::Stopped:
        return std::nullopt;
    case LoopEnd::Kind::Completed:
        recorder.add_trail_entry(
            flow_trail_entry(flow, recorder.steps_run(), "flow_completed", "Flow abgeschlossen"));
        result.status = "ok";
        break;
    case LoopEnd::Kind::Failed: {
        recorder.record_step_failure(flow.elements[end.position], end.context);
        const CurrentStep step = chosen_step(recorder, flow, end.position);
        TrailEntry entry = run_end_trail_entry(step, "flow_failed");
        std::string message = end.error->message();
        sink.step_finished(StepDonePayload{
            .element_id = step.id,
            .step_index = step.index,
            .writes = {},
            .error = message,
            .trail_entry = entry,
            .context = end.context,
        });
        recorder.add_trail_entry(std::move(entry));
        result.status = "error";
        result.error = std::move(message);
        result.position = end.position;
        break;
    }
    case LoopEnd::Kind::Paused: {
        const CurrentStep step = chosen_step(recorder, flow, end.position);
        recorder.add_trail_entry(run_end_trail_entry(step, "await_entered"));
        ElementResult::Paused& pause = *end.pause;
        result.status = "awaiting";
        result.input_type = std::string(input_type_for_key(flow.elements, pause.key));
        result.request = std::move(pause.request);
        result.position = end.position;
        result.options = std::move(pause.options);
        result.key = std::move(pause.key);
        break;
    }
    }
    result.steps_run = recorder.steps_run();
    result.context = std::move(end.context);
    result.trail = recorder.take_trail();

    hand_over.hand_over();
    return FinishedRun{std::move(result), std::move(trace), started_at, std::move(events.trail)};
}

// Tells the page that a run whose space keeps traces leaves no full record
// (no trace, or no manifest entry naming it): its result alone would read as
// a success like any other. It comes before "flow-completed", as for a resume.
void report_lost_record(const RunControl& control) {
    control.emit("trace-write-failed", "null");
}

// Records the trace and the manifest entry of a finished run when the space
// keeps traces, and reports through `control` when either is not written.
// `while_recording` (when given) is called meanwhile, with the result naming
// the run id it gets unless the trace cannot be written. Whether the run id
// was taken back afterwards, the trace not written.
bool record_run(const RunJob& job, FinishedRun& run, const RunControl& control,
                const std::function<void(const RunResult&)>* while_recording) {
    RunResult& result = run.result;
    if (!job.space.runs_trace) {
        if (while_recording != nullptr)
            (*while_recording)(result);
        return false;
    }
    if (!has_run_id(run.trace, result, job.flow->flow)) {
        if (while_recording != nullptr)
            (*while_recording)(result);
        report_lost_record(control);
        return false;
    }
    const VelkTrace head =
        new_trace_head(job.flow->flow, *run.trace.run_id, run.started_at, result.status);
    NewTraceOutcome outcome;
    const auto record = [&] {
        outcome = record_new_trace(job.space.runs_dir, head, *run.trace.stream);
    };
    std::thread recording;
    if (while_recording != nullptr) {
        try {
            recording = std::thread(record);
        } catch (const std::system_error&) {
        }
    }
    if (!recording.joinable())
        record();
    result.run_id = head.run_id;
    if (while_recording != nullptr)
        (*while_recording)(result);
    if (recording.joinable())
        recording.join();
    const bool written = report_outcome(outcome, result, job.flow->flow);
    if (!written || !outcome.manifest)
        report_lost_record(control);
    if (written)
        return false;
    result.run_id.reset();
    return true;
}

} // namespace

std::optional<RunResult> execute_run(const RunJob& job, const RunControl& control) {
    std::optional<FinishedRun> run = run_elements(job, control, true);
    if (!run)
        return std::nullopt;
    (void)record_run(job, *run, control, nullptr);
    return std::move(run->result);
}

void run_thread_main(const RunJob& job, const RunControl& control) {
    std::optional<FinishedRun> run = run_elements(job, control, false);
    if (!run)
        return;
    // The answer is written while the trace and the manifest entry are: it
    // names the run, as it does unless the trace cannot be written.
    std::string answer;
    const std::function<void(const RunResult&)> write_answer = [&](const RunResult& result) {
        answer = run_result_json(result, run->sent);
    };
    if (record_run(job, *run, control, &write_answer))
        write_answer(run->result);
    control.emit("flow-completed", std::move(answer));
}

std::optional<RunResult> execute_resume(const ResumeJob& job, const RunControl& control) {
    const Flow& flow = job.flow;
    const StepMap steps = build_step_map(flow);
    const bool appends = job.runs_dir.has_value() && job.run_id.has_value();
    const std::uint64_t next_seq = appends ? next_trace_seq(*job.runs_dir, *job.run_id) : 0;
    PageStepSink sink(control);
    // The delay between elements is the loop's (RegistryPacing), not the
    // recorder's.
    TrailRecorder recorder(sink, steps, 0, nullptr, next_seq, {});
    FlowRunEnv run_env(job.space);

    const std::size_t count = flow.elements.size();
    const std::size_t resumed_at =
        static_cast<std::size_t>(std::min<std::uint64_t>(job.position, count));
    std::vector<TrailEntry> trail{
        flow_trail_entry(flow, resumed_at, "await_entered", "Flow resumed")};
    std::uint64_t steps_before = 0;
    for (std::size_t i = 0; i < resumed_at; ++i) {
        // A top-level group is no key of the step map: it adds nothing.
        if (const auto step = steps.find(flow.elements[i].id); step != steps.end()) {
            trail.push_back(step_trail_entry(flow.elements[i], step->second));
            ++steps_before;
        }
    }

    LoopEnd end;
    if (job.position > count) {
        end = LoopEnd{
            .kind = LoopEnd::Kind::Failed,
            .context = job.context,
            .position = static_cast<std::size_t>(job.position),
            .error = EngineError::execution_failed(fmt::format(
                "resume position {} out of bounds (elements: {})", job.position, count)),
        };
    } else {
        RegistryPacing pacing(control, job.step_delay_ms);
        end = run_top_level(flow, set_path(job.context, job.key, job.answer), resumed_at, recorder,
                            run_env.env(), pacing);
    }
    if (end.kind == LoopEnd::Kind::Stopped)
        return std::nullopt;
    if (end.kind == LoopEnd::Kind::Failed && end.position < count)
        recorder.record_step_failure(flow.elements[end.position], job.context);

    trail.insert(trail.end(), recorder.trail().begin(), recorder.trail().end());
    RunResult result;
    result.steps_run = steps_before + recorder.steps_run();
    switch (end.kind) {
    case LoopEnd::Kind::Completed:
        trail.push_back(flow_trail_entry(flow, count, "flow_completed", "Flow completed"));
        result.status = "ok";
        result.context = end.context;
        break;
    case LoopEnd::Kind::Failed: {
        std::string message = end.error->message();
        trail.push_back(flow_trail_entry(flow, end.position, "flow_failed", message));
        result.status = "error";
        result.error = std::move(message);
        result.context = job.context;
        break;
    }
    case LoopEnd::Kind::Paused: {
        ElementResult::Paused& pause = *end.pause;
        trail.push_back(flow_trail_entry(flow, end.position, "await_entered",
                                         fmt::format("Awaiting: {}", pause.key)));
        result.status = "awaiting";
        result.position = end.position;
        result.input_type = std::string(input_type_for_key(flow.elements, pause.key));
        result.request = std::move(pause.request);
        result.options = std::move(pause.options);
        result.key = std::move(pause.key);
        result.context = end.context;
        break;
    }
    case LoopEnd::Kind::Stopped:
        break;
    }
    result.trail = std::move(trail);

    if (appends) {
        auto appended = append_resume_trace(*job.runs_dir, *job.run_id,
                                            to_trace_records(recorder.records()), result.status);
        if (!appended) {
            report_error_line(
                fmt::format("Resume-Trace-Fortschreibung fehlgeschlagen: {}", appended.error()));
            control.emit("trace-write-failed", "null");
        }
        result.run_id = job.run_id;
    }
    return result;
}

void resume_thread_main(const ResumeJob& job, const RunControl& control) {
    if (auto result = execute_resume(job, control))
        control.emit("flow-completed", run_result_json(*result));
}

} // namespace velk::app
