#pragma once

// The one loop over a flow's top-level elements: a first run, a step run's
// replay and a resume all go through it. The engine never waits or stops on
// its own; before each element it asks the caller's RunHook, which can pace
// the run (DelayHook, or the application's own hook) or stop it, for
// instance when the program is closing.

#include "velk/core/engine.hpp"

#include <cstddef>
#include <cstdint>

namespace velk {

// Asked before every top-level element the loop is about to run.
class RunHook {
public:
    RunHook() = default;
    RunHook(const RunHook&) = delete;
    RunHook& operator=(const RunHook&) = delete;
    virtual ~RunHook() = default;

    // `index`: the element's position among the flow's top-level elements;
    // `first`: whether it is the first element of this call. Returning false
    // stops the run before that element (RunOutcome::Stopped). May block, for
    // as long as the caller wants the run to wait; runs on the loop's thread.
    [[nodiscard]] virtual bool before_element(std::size_t index, bool first) = 0;
};

// Sleeps `delay_ms` on the calling thread before every element but the first
// of a call (none with 0), so the first element runs at once. Never stops a
// run.
class DelayHook final : public RunHook {
public:
    explicit DelayHook(std::uint64_t delay_ms) noexcept : delay_ms_(delay_ms) {}
    [[nodiscard]] bool before_element(std::size_t index, bool first) override;

private:
    std::uint64_t delay_ms_;
};

// Executes the top-level elements of `flow` from `position` to the end, in
// order, each with execute_element on a copy of the current context with
// `observer` and `env`. Before each element it asks `hook` (none: never waits
// or stops). Answers:
//   Completed  every element was done; the context after the last;
//   Failed     the first element that failed, with its error and position;
//   Paused     the first await that asked, with the context before it;
//   Stopped    the hook said no before the element at `position`.
// A position beyond the element count gives Failed with ExecutionFailed
// "resume position {} out of bounds (elements: {})" at that position, with
// neither hook nor observer called; a position equal to it completes at once.
RunOutcome run_elements(const Flow& flow, VelkValue context, std::size_t position,
                        ElementObserver& observer, const RunEnv& env, RunHook* hook);

} // namespace velk
