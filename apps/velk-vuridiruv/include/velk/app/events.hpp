#pragma once

// EventSink: how the application tells the page that something happened (a
// menu item was chosen, a run made progress). The host delivers the events to
// the page; the test bridge streams them.

#include <string>
#include <string_view>

namespace velk::app {

class EventSink {
public:
    virtual ~EventSink() = default;

    // Sends the event `name` with its payload, a JSON text ("null" for none).
    // May be called from any thread; the page receives a sink's events in the
    // order in which they were emitted. Delivery failures are the host's
    // affair: emitting never fails.
    virtual void emit(std::string_view name, std::string payload_json) = 0;
};

} // namespace velk::app
