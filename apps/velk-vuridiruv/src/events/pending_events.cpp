// The events waiting for a page, their contexts thinned out.

#include "velk/app/pending_events.hpp"

#include <utility>

namespace velk::app {

namespace {

// The event with its context written null. A fresh string: the old one's
// room, as large as the context, goes at once.
void drop_context(PendingEvents::Event& event) {
    std::string payload;
    payload.reserve(event.context_at + 5);
    payload.append(event.payload, 0, event.context_at);
    payload.append("null}");
    event.payload = std::move(payload);
    event.context_at = PendingEvents::whole;
}

} // namespace

bool carries_context(std::string_view name) noexcept {
    return name == "step-done" || name == "flow-completed";
}

void PendingEvents::push(std::string_view name, std::string payload_json, std::size_t context_at) {
    const bool with_context = carries_context(name);
    if (with_context && newest_context_) {
        drop_context(waiting_[*newest_context_]);
        newest_context_.reset();
    }
    // A position that does not lie before the closing brace is no context's.
    if (context_at != whole && (name != "step-done" || context_at + 1 >= payload_json.size() ||
                                payload_json.back() != '}'))
        context_at = whole;
    waiting_.push_back(Event{std::string(name), std::move(payload_json), context_at});
    if (with_context && context_at != whole)
        newest_context_ = waiting_.size() - 1;
}

std::vector<PendingEvents::Event> PendingEvents::take() {
    newest_context_.reset();
    return std::exchange(waiting_, {});
}

void PendingEvents::clear() noexcept {
    waiting_.clear();
    newest_context_.reset();
}

} // namespace velk::app
