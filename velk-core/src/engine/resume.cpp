// Entry defaults at the start of a run, and resuming a run after an await.

#include "velk/core/engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>
#include <utility>

namespace velk {

VelkValue apply_entry_defaults(const Flow& flow, VelkValue context) {
    for (const auto& [key, value] : flow.entry) {
        if (get_path(context, key) == nullptr)
            context = set_path(std::move(context), key, value);
    }
    return context;
}

namespace {

void sleep_ms(std::uint64_t delay_ms) {
    constexpr auto longest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::this_thread::sleep_for(
        std::chrono::milliseconds(static_cast<std::int64_t>(std::min(delay_ms, longest))));
}

} // namespace

RunOutcome resume_elements(const Flow& flow, VelkValue context, std::size_t position,
                           std::string key, VelkValue answer, std::uint64_t delay_ms,
                           ElementObserver& observer, const RunEnv& env) {
    const std::size_t count = flow.elements.size();
    if (position > count) {
        return {RunOutcome::Failed{
            EngineError::execution_failed(
                fmt::format("resume position {} out of bounds (elements: {})", position, count)),
            position}};
    }

    context = set_path(std::move(context), key, std::move(answer));
    for (std::size_t index = position; index < count; ++index) {
        if (delay_ms > 0 && index > position)
            sleep_ms(delay_ms);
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
