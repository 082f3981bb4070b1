// "run_flow".

#include "run/flow_cache.hpp"
#include "run/run_thread.hpp"
#include "velk/app/app.hpp"
#include "velk/app/config.hpp"
#include "velk/app/runs.hpp"

#include <memory>

namespace velk::app {

// Loading the flow and probing the runs folder come first, so their errors reach the caller
// directly instead of a thread already started.
std::expected<void, std::string> run_flow(App& app, std::string_view path) {
    const AppEnv& env = app.env();
    auto flow = load_flow_file(env, std::filesystem::path(path));
    if (!flow)
        return std::unexpected(std::move(flow.error()));
    FlowSpace space = open_flow_space(std::filesystem::path(path));
    const std::uint64_t step_delay_ms = load_config(env).run.step_delay_ms;
    // With tracing off there is no folder to probe. The folder is copied out because the space is
    // moved into the job below.
    const std::optional<std::filesystem::path> probed =
        space.runs_trace ? std::optional(space.runs_dir) : std::nullopt;
    if (auto writable = check_runs_dir_writable(env, probed); !writable)
        return std::unexpected(std::move(writable.error()));

    // Shared so that the thread's body stays copyable (std::function); the
    // thread is its only owner once it runs.
    auto job =
        std::make_shared<const RunJob>(RunJob{std::move(*flow), std::move(space), step_delay_ms});
    // Capturing the pointer by value keeps the job alive after this function returns.
    return app.runs().start([job](RunControl& control) { run_thread_main(*job, control); });
}

} // namespace velk::app
