// Entry defaults at the start of a run, and resuming a run after an await.

#include "velk/core/engine.hpp"
#include "velk/core/run_loop.hpp"

#include <utility>

namespace velk {

VelkValue apply_entry_defaults(const Flow& flow, VelkValue context) {
    for (const auto& [key, value] : flow.entry) {
        if (get_path(context, key) == nullptr)
            context = set_path(std::move(context), key, value);
    }
    return context;
}

RunOutcome resume_elements(const Flow& flow, VelkValue context, std::size_t position,
                           std::string key, VelkValue answer, std::uint64_t delay_ms,
                           ElementObserver& observer, const RunEnv& env) {
    // Out of bounds the loop fails before anything runs, and the context with
    // the answer is released with it.
    if (position <= flow.elements.size())
        context = set_path(std::move(context), key, std::move(answer));
    DelayHook pacing(delay_ms);
    return run_elements(flow, std::move(context), position, observer, env, &pacing);
}

} // namespace velk
