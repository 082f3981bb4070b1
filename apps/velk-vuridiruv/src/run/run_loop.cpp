/*
 * Carries one context through a flow's top-level elements in order and turns whichever way the
 * loop ends into a LoopEnd. The loop itself checks for a stop only between elements, through the
 * hook.
 */
#include "run/run_loop.hpp"

#include "velk/app/run_registry.hpp"

#include <utility>

namespace velk::app {

bool RegistryPacing::before_element(std::size_t, bool first) {
    // Without a delay the atomic flag is enough; pause() would lock the gate's mutex even for 0
    // ms.
    if (first || delay_ms_ == 0)
        return !control_.stopping();
    return control_.pause(delay_ms_);
}

LoopEnd run_top_level(const Flow& flow, VelkValue context, std::size_t from,
                      ElementObserver& observer, const RunEnv& env, RunHook& hook) {
    const std::size_t count = flow.elements.size();
    for (std::size_t index = from; index < count; ++index) {
        // First means first of this call: resumed at 3, element 3 starts without a delay.
        if (!hook.before_element(index, index == from))
            return LoopEnd{
                .kind = LoopEnd::Kind::Stopped, .context = std::move(context), .position = index};
        // The context is passed without a move, so a failure or pause can still return it.
        ElementResult result = execute_element(flow.elements[index], context, observer, env);
        if (ElementResult::Done* done = result.done()) {
            context = std::move(done->context);
        } else if (ElementResult::Failed* failed = result.failed()) {
            return LoopEnd{.kind = LoopEnd::Kind::Failed,
                           .context = std::move(context),
                           .position = index,
                           .error = std::move(failed->error)};
        } else {
            return LoopEnd{.kind = LoopEnd::Kind::Paused,
                           .context = std::move(context),
                           .position = index,
                           .pause = std::move(*result.paused())};
        }
    }
    return LoopEnd{
        .kind = LoopEnd::Kind::Completed, .context = std::move(context), .position = count};
}

} // namespace velk::app
