// "step_flow".

#include "run/step_run.hpp"
#include "velk/app/step_run.hpp"
#include "wire/run_json.hpp"

namespace velk::app {

// It takes the environment and no App, so nothing is started through the app's runs: the result
// comes back as JSON in the answer itself.
std::expected<std::string, std::string> step_flow(const AppEnv& env, std::string_view path,
                                                  std::uint64_t target,
                                                  std::span<const StepInput> inputs) {
    auto result = run_steps(env, path, target, inputs);
    if (!result)
        return std::unexpected(std::move(result.error()));
    return step_run_result_json(*result);
}

} // namespace velk::app
