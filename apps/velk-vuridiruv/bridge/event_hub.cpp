/*
 * Fans events out to the connected clients through one queue per client, all guarded by mutex_.
 * Emitting fills every queue and wakes the waiting streams; each stream then takes its own queue
 * in wait() and turns it into SSE text. Once closed_ is set it stays set, which ends the streams
 * and refuses new clients.
 */
#include "event_hub.hpp"

#include "velk/base/json/json_writer.hpp"

namespace velk::bridge {

std::string EventHub::message(std::string_view name, std::string_view payload_json) {
    std::string out = "data: {\"event\":";
    json::append_json_string(out, name);
    // The payload must already be JSON, as it is inserted unquoted; only the name is escaped.
    out += ",\"payload\":";
    // An SSE message ends at its first line break; JSON allows line breaks
    // only as white space, so blanks keep the payload's meaning.
    for (char c : payload_json)
        out += (c == '\n' || c == '\r') ? ' ' : c;
    out += "}\n\n";
    return out;
}

void EventHub::emit(std::string_view name, std::string payload_json) {
    emit_with_context(name, std::move(payload_json), app::PendingEvents::whole);
}

void EventHub::emit_with_context(std::string_view name, std::string payload_json,
                                 std::size_t context_at) {
    {
        std::lock_guard lock(mutex_);
        for (auto& [client, queue] : queues_)
            queue.push(name, payload_json, context_at);
    }
    // All streams share one condition variable, so waking a single thread would leave the other
    // clients waiting for their timeout.
    changed_.notify_all();
}

std::optional<EventHub::ClientId> EventHub::connect() {
    std::lock_guard lock(mutex_);
    if (closed_)
        return std::nullopt;
    // Ids are not reused, so a late disconnect() cannot remove another client's queue.
    const ClientId id = next_id_++;
    queues_.emplace(id, app::PendingEvents{});
    return id;
}

void EventHub::disconnect(ClientId client) {
    std::lock_guard lock(mutex_);
    queues_.erase(client);
}

EventHub::Next EventHub::wait(ClientId client, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Looks the client up afresh on each check, because disconnect() may erase the queue while the
    // wait has released the lock.
    auto pending = [&] {
        auto it = queues_.find(client);
        return closed_ || it == queues_.end() || !it->second.empty();
    };
    changed_.wait_for(lock, timeout, pending);
    std::vector<app::PendingEvents::Event> events;
    auto it = queues_.find(client);
    if (it != queues_.end())
        events = it->second.take();
    Next next;
    // A client without a queue is told "closed" too, so its stream ends instead of polling on.
    next.closed = closed_ || it == queues_.end();
    // The events are now local, so the text is built without holding up emitters.
    lock.unlock();
    for (const app::PendingEvents::Event& event : events)
        next.messages += message(event.name, event.payload);
    return next;
}

void EventHub::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

} // namespace velk::bridge
