#pragma once

// The live runs of one App: every run and resume thread holds a RunControl
// from before it starts until it ends, and speaks to the page and waits its
// step delays only through it. When the App goes away it closes the registry:
// from then on no event of a run reaches the host's sink (which the App does
// not outlive), every step delay ends at once, and a run stops before its
// next top-level element without writing or emitting anything more. Closing
// waits a short grace for the live runs to end, so that a run in the middle
// of writing its trace finishes the write; a run still busy after that (a
// long connector call) is left to the end of the process, and since traces
// and the manifest are replaced atomically it cannot leave a torn file.
//
// The state behind a registry is shared with its controls, so a run thread
// that outlives the registry still finds it.

#include "velk/app/events.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velk::app {

namespace detail {
struct RunGate;
}

// How long closing waits for the live runs to end.
inline constexpr std::chrono::milliseconds run_stop_grace{2000};

// One run's handle on its registry. Counts as a live run until destroyed.
class RunControl {
public:
    RunControl(RunControl&& other) noexcept;
    RunControl& operator=(RunControl&&) = delete;
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;
    ~RunControl();

    // Whether the registry was closed: the run is to end without going on.
    [[nodiscard]] bool stopping() const noexcept;

    // Waits `delay_ms` milliseconds (any value up to 2^64-1, slept in bounded
    // slices so that no clock arithmetic overflows), or less when the
    // registry is closed meanwhile. Whether the run may go on: false when the
    // registry is closed, before or during the wait. 0 does not wait.
    [[nodiscard]] bool pause(std::uint64_t delay_ms) const;

    // Sends the event to the host's sink, unless the registry is closed.
    void emit(std::string_view name, std::string payload_json) const;
    // The same through EventSink::emit_with_context.
    void emit_with_context(std::string_view name, std::string payload_json,
                           std::size_t context_at) const;

private:
    friend class RunRegistry;
    // Hands the event to the sink with `send`, unless the registry is closed.
    template <class Send>
    void deliver(Send&& send) const;

    explicit RunControl(std::shared_ptr<detail::RunGate> gate) noexcept;

    std::shared_ptr<detail::RunGate> gate_;
};

class RunRegistry {
public:
    // `sink` receives the runs' events until close(); it must outlive that.
    explicit RunRegistry(EventSink& sink);
    RunRegistry(const RunRegistry&) = delete;
    RunRegistry& operator=(const RunRegistry&) = delete;
    // close(run_stop_grace).
    ~RunRegistry();

    // A control for a run that the caller executes itself (on its own
    // thread), counted as live until the control goes away. After close() it
    // is stopping from the start.
    [[nodiscard]] RunControl enter();

    // Runs `body` with a fresh control on a new detached thread (unnamed,
    // default stack size). Fails with the system's error text when the
    // thread cannot be created, e.g. "Resource temporarily unavailable (os
    // error 11)"; `body` is then dropped without being called.
    [[nodiscard]] std::expected<void, std::string> start(std::function<void(RunControl&)> body);

    // Closes the registry (see the top of this file) and waits up to `grace`
    // for the live runs to end. Later calls only wait. Events being delivered
    // while it closes are waited for: a sink must not wait for the thread that
    // closes.
    void close(std::chrono::milliseconds grace);

    // The runs whose control is alive.
    [[nodiscard]] std::size_t live_runs() const;

private:
    std::shared_ptr<detail::RunGate> gate_;
};

} // namespace velk::app
