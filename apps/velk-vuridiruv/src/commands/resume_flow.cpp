// "resume_flow".

#include "run/run_thread.hpp"
#include "velk/app/app.hpp"
#include "velk/app/config.hpp"
#include "velk/app/flow_files.hpp"
#include "velk/app/flow_view.hpp"
#include "velk/app/runs.hpp"
#include "velk/app/texts.hpp"

#include <memory>

namespace velk::app {

// All that can be refused here (file, flow, context, runs folder) is checked before the job is
// built, so a refusal returns to the caller with no run started.
std::expected<void, std::string> resume_flow(App& app, const ResumeRequest& request) {
    const AppEnv& env = app.env();
    auto text = read_flow_file(env, std::filesystem::path(request.path));
    if (!text)
        return std::unexpected(std::move(text.error()));
    auto flow = parse_flow_file_text(env, *text);
    if (!flow)
        return std::unexpected(std::move(flow.error()));
    auto context = context_from_json(request.context_json);
    if (!context)
        return std::unexpected(localized_error(env, "err.contextParse", context.error()));
    // The kind of question is looked up in the flow by its key, so this has to happen before the
    // flow is moved into the job.
    const bool multiple_choice = input_type_for_key(flow->elements, request.key) == "multiselect";
    VelkValue answer = answer_value(request.value, request.refs, multiple_choice);
    const std::uint64_t step_delay_ms = load_config(env).run.step_delay_ms;
    FlowSpace space = open_flow_space(std::filesystem::path(request.path));
    std::optional<std::filesystem::path> runs_dir;
    // Without a run id, or with tracing off, the folder stays empty. It is copied, since the whole
    // space is moved into the job later.
    if (request.run_id && space.runs_trace)
        runs_dir = space.runs_dir;
    if (auto writable = check_runs_dir_writable(env, runs_dir); !writable)
        return std::unexpected(std::move(writable.error()));

    auto job = std::make_shared<const ResumeJob>(ResumeJob{
        .flow = std::move(*flow),
        .space = std::move(space),
        .key = request.key,
        .run_id = request.run_id,
        .runs_dir = std::move(runs_dir),
        .context = std::move(*context),
        .answer = std::move(answer),
        .position = request.position,
        .step_delay_ms = step_delay_ms,
    });
    // The lambda holds the job by shared pointer, so it outlives this function's locals.
    return app.runs().start([job](RunControl& control) { resume_thread_main(*job, control); });
}

} // namespace velk::app
