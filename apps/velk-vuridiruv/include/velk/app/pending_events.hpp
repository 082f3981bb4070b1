#pragma once

// PendingEvents: the events on their way to one page, in emission order,
// holding no more contexts than the page can take. Every "step-done" of a
// run carries the whole context after its step, so a run of many steps
// sends contexts far faster than a page can show them, and keeping them all
// costs memory by the square of the steps. While events wait, a newer
// context makes the older waiting one go: the waiting "step-done" keeps its
// step information (element, index, writes, error, trail entry) and carries
// the context null, which the page passes over; the page then shows the
// newest context it has. A context that the page has taken already (one
// that take() handed out) is not touched. No event is dropped or reordered,
// and "flow-completed" is always passed whole.
//
// Not synchronised: its owner (the window's event queue, a stream of the
// test bridge) holds it under its own lock.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

class PendingEvents {
public:
    // No context position: an event passed as it came.
    static constexpr std::size_t whole = std::string::npos;

    struct Event {
        std::string name;
        // JSON text.
        std::string payload;
        // Where the value of the payload's last member "context" begins (it
        // runs to the closing brace), or `whole`.
        std::size_t context_at = whole;
    };

    // Queues an event. `context_at` is where the payload's context begins
    // (EventSink::emit_with_context), or `whole` for an event passed as it
    // is. An event named "step-done" or "flow-completed" carries a context:
    // the waiting event that carried the last one, when its context can be
    // found, now carries null there. Never fails.
    void push(std::string_view name, std::string payload_json, std::size_t context_at = whole);

    // Every waiting event, in emission order; none waits afterwards.
    [[nodiscard]] std::vector<Event> take();

    [[nodiscard]] bool empty() const noexcept { return waiting_.empty(); }

    // Drops every waiting event.
    void clear() noexcept;

private:
    std::vector<Event> waiting_;
    // The waiting event with the newest context, when that can be dropped.
    std::optional<std::size_t> newest_context_;
};

// Whether the event `name` carries a run's context: "step-done" and
// "flow-completed".
[[nodiscard]] bool carries_context(std::string_view name) noexcept;

} // namespace velk::app
