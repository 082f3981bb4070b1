#pragma once

// The loop over a flow's top-level elements that runs and resumes go
// through: each element executes on a copy of the current context, a Done
// result replaces the context, the first failure or pause ends the loop.
// Before each element the loop asks its RunHook (run_loop.hpp of the core),
// which paces the run and stops it when the application closes
// (RegistryPacing); the engine itself never sleeps here.
//
// It is the core's run_elements but for one thing the run thread needs: the
// context as it stood before a failing element (the result's context, the
// failed record and the failure's "step-done" carry it), which the core's
// Failed outcome does not give.

#include "velk/core/engine.hpp"
#include "velk/core/run_loop.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velk::app {

class RunControl;

// Waits `delay_ms` before every element but the first (a resume; 0 for a
// run, whose steps wait in the recorder) and stops the run when the
// registry closes, also in the middle of a wait.
class RegistryPacing final : public RunHook {
public:
    RegistryPacing(const RunControl& control, std::uint64_t delay_ms) noexcept
        : control_(control), delay_ms_(delay_ms) {}
    [[nodiscard]] bool before_element(std::size_t index, bool first) override;

private:
    const RunControl& control_;
    std::uint64_t delay_ms_;
};

struct LoopEnd {
    enum class Kind : std::uint8_t { Completed, Failed, Paused, Stopped };
    Kind kind = Kind::Completed;
    // Completed: after the last element; otherwise as it stood before the
    // element at `position`.
    VelkValue context;
    // The failing, pausing or not started element (the element count when
    // completed).
    std::size_t position = 0;
    std::optional<EngineError> error = std::nullopt;
    std::optional<ElementResult::Paused> pause = std::nullopt;
};

// Runs the top-level elements of `flow` from `from` on (`from` at most the
// element count).
[[nodiscard]] LoopEnd run_top_level(const Flow& flow, VelkValue context, std::size_t from,
                                    ElementObserver& observer, const RunEnv& env, RunHook& hook);

} // namespace velk::app
