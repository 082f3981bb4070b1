/*
 * Hands out shares of one process-wide environment, built under a lock by the first caller whose
 * attempt succeeds.
 */
#include "onnx_env.hpp"

#include <exception>
#include <mutex>

namespace velk::embedding {

std::expected<std::shared_ptr<const Ort::Env>, std::string> onnx_env() {
    static std::mutex mutex;
    // This static share keeps the environment alive even while no model holds one.
    static std::shared_ptr<const Ort::Env> env;

    const std::lock_guard lock(mutex);
    if (env)
        return env;
    try {
        env = std::make_shared<const Ort::Env>(ORT_LOGGING_LEVEL_ERROR, "velk-embed");
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return env;
}

} // namespace velk::embedding
