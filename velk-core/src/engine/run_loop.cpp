// The loop over top-level elements, and the pacing a resume asks for.

#include "velk/core/run_loop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <utility>

namespace velk {

bool DelayHook::before_element(std::size_t, bool first) {
    // The delay falls between elements: a run over four elements waits three times, and the first
    // one starts at once.
    if (first || delay_ms_ == 0)
        return true;
    // sleep_for takes signed milliseconds; a delay beyond them is forever anyway.
    constexpr auto longest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::this_thread::sleep_for(
        std::chrono::milliseconds(static_cast<std::int64_t>(std::min(delay_ms_, longest))));
    // This hook paces and does not stop a run.
    return true;
}

RunOutcome run_elements(const Flow& flow, VelkValue context, std::size_t position,
                        ElementObserver& observer, const RunEnv& env, RunHook* hook) {
    const std::size_t count = flow.elements.size();
    // A position equal to the count is valid: the loop body does not run and the outcome is
    // Completed with the context as given.
    if (position > count) {
        return {RunOutcome::Failed{
            EngineError::execution_failed(
                fmt::format("resume position {} out of bounds (elements: {})", position, count)),
            position}};
    }

    for (std::size_t index = position; index < count; ++index) {
        // Stopped carries the index of the element that has not started and the context left by
        // those before it.
        if (hook != nullptr && !hook->before_element(index, index == position))
            return {RunOutcome::Stopped{std::move(context), index}};
        // The context is copied in, because a pause below has to hand it back as it was before
        // this element. Changes made inside a paused element, such as by earlier children of a
        // group, are therefore not in it.
        ElementResult result = execute_element(flow.elements[index], context, observer, env);
        if (ElementResult::Done* d = result.done()) {
            context = std::move(d->context);
        } else if (ElementResult::Failed* f = result.failed()) {
            return {RunOutcome::Failed{std::move(f->error), index}};
        } else {
            ElementResult::Paused& p = *result.paused();
            return {RunOutcome::Paused{std::move(p.key), std::move(p.request), std::move(p.options),
                                       std::move(context), index}};
        }
    }
    return {RunOutcome::Completed{std::move(context)}};
}

} // namespace velk
