#pragma once

// EventSink: how the application tells the page that something happened (a
// menu item was chosen, a run made progress). The host delivers the events to
// the page; the test bridge streams them.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace velk::app {

class EventSink {
public:
    virtual ~EventSink() = default;

    // Sends the event `name` with its payload, a JSON text ("null" for none).
    // May be called from any thread; the page receives a sink's events in the
    // order in which they were emitted. Delivery failures are the host's
    // affair: emitting never fails.
    virtual void emit(std::string_view name, std::string payload_json) = 0;

    // The same for an event whose payload is a JSON object that ends with
    // the member "context": its value begins at `context_at` and runs to the
    // closing brace. A host whose page falls behind may send such an event
    // with the context null once a newer context follows (PendingEvents);
    // by default it is sent whole.
    virtual void emit_with_context(std::string_view name, std::string payload_json,
                                   std::size_t context_at) {
        (void)context_at;
        emit(name, std::move(payload_json));
    }
};

} // namespace velk::app
