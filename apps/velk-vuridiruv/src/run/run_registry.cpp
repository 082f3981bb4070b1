// The registry of live runs: the gate between run threads and the host's
// sink, their step delays and the wait for them at exit.

#include "velk/app/run_registry.hpp"

#include "velk/base/os/display_text.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace velk::app {

using velk::detail::os_error_text;

namespace detail {

struct RunGate {
    explicit RunGate(EventSink& s) : sink(&s) {}

    EventSink* sink;
    // Read without the mutex on every step; changed only under it.
    std::atomic<bool> closed{false};
    std::mutex mutex;
    // Signalled when the gate closes, a run ends or a delivery ends.
    std::condition_variable changed;
    std::size_t live = 0;
    // Deliveries under way. A delivery counts itself before it reads
    // `closed`, and close() sets `closed` before it reads the count (both in
    // the one order of sequentially consistent operations), so that each
    // delivery either sees the gate closed or is waited for: the events of a
    // run pass without the mutex.
    std::atomic<std::size_t> delivering{0};
};

} // namespace detail

namespace {

// The longest single wait: far below any overflow of the steady clock's
// nanoseconds, long enough that a huge delay costs no measurable wake-ups.
constexpr std::uint64_t longest_slice_ms = 3'600'000;

} // namespace

RunControl::RunControl(std::shared_ptr<detail::RunGate> gate) noexcept : gate_(std::move(gate)) {}

RunControl::RunControl(RunControl&& other) noexcept : gate_(std::move(other.gate_)) {}

RunControl::~RunControl() {
    if (!gate_)
        return;
    {
        std::lock_guard lock(gate_->mutex);
        --gate_->live;
    }
    gate_->changed.notify_all();
}

bool RunControl::stopping() const noexcept {
    return gate_->closed.load(std::memory_order_acquire);
}

bool RunControl::pause(std::uint64_t delay_ms) const {
    std::unique_lock lock(gate_->mutex);
    std::uint64_t remaining = delay_ms;
    while (remaining > 0 && !gate_->closed.load(std::memory_order_relaxed)) {
        const std::uint64_t slice = std::min(remaining, longest_slice_ms);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(slice));
        // With the predicate, wait_until returns only at the deadline or
        // when the gate closed, so a whole slice has passed otherwise.
        gate_->changed.wait_until(lock, deadline,
                                  [&] { return gate_->closed.load(std::memory_order_relaxed); });
        remaining -= slice;
    }
    return !gate_->closed.load(std::memory_order_relaxed);
}

template <class Send>
void RunControl::deliver(Send&& send) const {
    gate_->delivering.fetch_add(1);
    if (!gate_->closed.load())
        send(*gate_->sink);
    if (gate_->delivering.fetch_sub(1) == 1 && gate_->closed.load()) {
        // close() waits for the count under the mutex: taking it here means
        // the wait has begun or has not yet read the count.
        const std::lock_guard lock(gate_->mutex);
        gate_->changed.notify_all();
    }
}

void RunControl::emit(std::string_view name, std::string payload_json) const {
    deliver([&](EventSink& sink) { sink.emit(name, std::move(payload_json)); });
}

void RunControl::emit_with_context(std::string_view name, std::string payload_json,
                                   std::size_t context_at) const {
    deliver([&](EventSink& sink) {
        sink.emit_with_context(name, std::move(payload_json), context_at);
    });
}

RunRegistry::RunRegistry(EventSink& sink) : gate_(std::make_shared<detail::RunGate>(sink)) {}

RunRegistry::~RunRegistry() {
    close(run_stop_grace);
}

RunControl RunRegistry::enter() {
    {
        std::lock_guard lock(gate_->mutex);
        ++gate_->live;
    }
    return RunControl(gate_);
}

std::expected<void, std::string> RunRegistry::start(std::function<void(RunControl&)> body) {
    RunControl control = enter();
    try {
        std::thread thread(
            [control = std::move(control), body = std::move(body)]() mutable { body(control); });
        thread.detach();
    } catch (const std::system_error& error) {
        return std::unexpected(os_error_text(error.code()));
    }
    return {};
}

void RunRegistry::close(std::chrono::milliseconds grace) {
    std::unique_lock lock(gate_->mutex);
    gate_->closed.store(true);
    gate_->changed.notify_all();
    // After this no event reaches the sink: a delivery in progress finishes
    // first, later ones see the gate closed.
    gate_->changed.wait(lock, [&] { return gate_->delivering.load() == 0; });
    gate_->changed.wait_for(lock, grace, [&] { return gate_->live == 0; });
}

std::size_t RunRegistry::live_runs() const {
    std::lock_guard lock(gate_->mutex);
    return gate_->live;
}

} // namespace velk::app
