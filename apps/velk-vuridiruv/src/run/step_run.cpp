// The step run.

#include "run/step_run.hpp"

#include "run/error_stream.hpp"
#include "run/flow_cache.hpp"
#include "run/flow_run_env.hpp"
#include "run/run_id.hpp"
#include "run/trace_store.hpp"
#include "run/trail_recorder.hpp"
#include "velk/app/flow_view.hpp"
#include "velk/app/runs.hpp"
#include "velk/runtime/flow_space.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

namespace velk::app {
namespace {

// Depth first, so document order is kept: A, group(B, group(C)), D gives A, B, C, D at indexes 0
// to 3. An empty group adds nothing and takes no index. The pointers lead into the caller's
// elements, which must outlive the list.
void flatten_into(std::span<const Element> elements, std::vector<const Element*>& out) {
    for (const Element& element : elements) {
        if (const auto* group = std::get_if<kind::Group>(&element.kind))
            flatten_into(group->body.elements, out);
        else
            out.push_back(&element);
    }
}

// When several inputs name the same position, the first one wins; null means the step has no
// answer.
const StepInput* first_input_at(std::span<const StepInput> inputs, std::uint64_t position) {
    const auto found = std::ranges::find(inputs, position, &StepInput::position);
    return found == inputs.end() ? nullptr : &*found;
}

// A completed call is recorded as a finished run, whether or not the space
// keeps traces. Whether the trace and its manifest entry were both written:
// the answer says so when not, since a step run sends no events.
bool record_completed(const Flow& flow, std::string_view path, const std::string& started_at,
                      std::span<const StepRecord> records) {
    auto run_id = new_run_id();
    // Without a run id nothing is written, and the caller learns of it only through the false
    // result.
    if (!run_id)
        return false;
    const FlowSpace space = open_flow_space(std::filesystem::path(path));
    const VelkTrace trace = new_trace_head(flow, std::move(*run_id), started_at, "ok");
    const NewTraceOutcome outcome = record_new_trace(space.runs_dir, trace, records);
    // Reports the manifest's failure only when the trace itself was written; a failed trace still
    // makes the result false.
    if (outcome.trace && !outcome.manifest)
        report_error_line(
            fmt::format("Manifest-Update fehlgeschlagen: {}", outcome.manifest.error()));
    return outcome.trace && outcome.manifest;
}

} // namespace

std::vector<const Element*> flatten_steps(std::span<const Element> elements) {
    std::vector<const Element*> steps;
    flatten_into(elements, steps);
    return steps;
}

std::expected<StepRunResult, std::string> run_steps(const AppEnv& env, std::string_view path,
                                                    std::uint64_t target,
                                                    std::span<const StepInput> inputs) {
    auto parsed = load_flow_file(env, std::filesystem::path(path));
    if (!parsed)
        return std::unexpected(std::move(parsed.error()));
    // `parsed` must stay alive to the end of the call: the flow, the step map and the element
    // pointers in `steps` all refer into it.
    const Flow& flow = (*parsed)->flow;
    const StepMap& step_map = (*parsed)->step_map;
    const FlowSpace space = open_flow_space(std::filesystem::path(path));
    FlowRunEnv run_env(space);
    DiscardingStepSink sink;
    TrailRecorder recorder(sink, step_map, 0, nullptr, 0, {});
    // Checked before the first step executes, so an unwritable directory refuses the call before
    // any element has run.
    if (auto writable = check_runs_dir_writable(env, space.runs_dir); !writable)
        return std::unexpected(std::move(writable.error()));
    const std::string started_at = now_timestamp();
    const std::vector<const Element*> steps = flatten_steps(flow.elements);
    // One record per step run, up to the target.
    recorder.reserve_records(target < steps.size() ? target + 1 : steps.size());
    VelkValue context = apply_entry_defaults(flow, new_dict_value());
    const RunEnv engine_env = run_env.env();

    StepRunResult result;
    // A target past the end is no error: the loop stops at the last step.
    for (std::uint64_t i = 0; i < steps.size() && i <= target; ++i) {
        const Element& step = *steps[i];
        // The answer goes into the context before its step executes, under the key the input
        // names, so the step already sees it.
        if (const StepInput* input = first_input_at(inputs, i)) {
            // For a multiselect, "a, b" becomes a list of "a" and "b"; for other steps it stays
            // one string. A missing value counts as empty text.
            const bool multiple = await_input_type_name(step) == "multiselect";
            context = set_path(std::move(context), input->key,
                               answer_value(input->value, std::nullopt, multiple));
        }
        // `context` is replaced only when the step is done, so a failure below is recorded with
        // the context the step started from.
        ElementResult outcome = execute_element(step, context, recorder, engine_env);
        if (ElementResult::Done* done = outcome.done()) {
            context = std::move(done->context);
            continue;
        }
        // A failing or pausing step ends the call here, even when it is the last one: `completed`
        // stays false and no finished run is recorded.
        result.position = i;
        result.element_id = step.id;
        if (ElementResult::Failed* failed = outcome.failed()) {
            // Must come before the records are taken below, or the failing step would be missing
            // from the result.
            recorder.record_step_failure(step, context);
            result.status = "error";
            result.error = failed->error.message();
        } else {
            // Neither done nor failed leaves only a pause, hence the dereference without a check.
            ElementResult::Paused& pause = *outcome.paused();
            result.status = "awaiting";
            result.request = std::move(pause.request);
            result.key = std::move(pause.key);
            result.options = std::move(pause.options);
            result.input_type = std::string(await_input_type_name(step));
        }
        result.records = recorder.take_records();
        return result;
    }

    const std::uint64_t count = steps.size();
    result.status = "ok";
    // The zero test comes first because count - 1 would wrap around for an empty flow. With 5
    // steps, target 2 gives position 2 and not completed, while target 9 gives position 4 and
    // completed.
    result.completed = count == 0 || target >= count - 1;
    result.position = count == 0 ? 0 : std::min(count - 1, target);
    if (count != 0)
        result.element_id = steps[result.position]->id;
    result.records = recorder.take_records();
    // Needs the records already moved into the result, as it writes them from there. A failed
    // write only sets the flag; the status remains "ok".
    if (result.completed)
        result.trace_write_failed = !record_completed(flow, path, started_at, result.records);
    return result;
}

} // namespace velk::app
