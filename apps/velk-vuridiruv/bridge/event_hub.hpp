#pragma once

// The bridge's EventSink: every event goes to each client connected to the
// event stream at the time it is emitted, as one Server-Sent Events message
//   data: {"event":"menu:open","payload":null}
// followed by a blank line, in emission order. A client that connects later
// gets the events emitted from then on. As in the window, the events wait
// for a client's stream to take them, and while they wait a "step-done"
// lets its context go when a newer one comes (PendingEvents): a client that
// reads slowly is sent the newest context, not every one.

#include "velk/app/events.hpp"
#include "velk/app/pending_events.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velk::bridge {

class EventHub final : public app::EventSink {
public:
    using ClientId = std::uint64_t;

    // Safe from any thread; never blocks on a client.
    void emit(std::string_view name, std::string payload_json) override;
    void emit_with_context(std::string_view name, std::string payload_json,
                           std::size_t context_at) override;

    // A new client; none once the hub is closed.
    [[nodiscard]] std::optional<ClientId> connect();
    void disconnect(ClientId client);

    // What a client's stream does next.
    struct Next {
        std::string messages; // SSE text of every event waiting for the client
        bool closed = false;  // the hub closed: end the stream
    };
    // Waits up to `timeout` for an event for `client` or the hub's closing;
    // the events it gives are the client's from then on.
    [[nodiscard]] Next wait(ClientId client, std::chrono::milliseconds timeout);

    // Ends every client's stream and refuses new ones, so that the server can
    // stop while clients are connected.
    void close();

    // One event as its SSE message.
    [[nodiscard]] static std::string message(std::string_view name, std::string_view payload_json);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<ClientId, app::PendingEvents> queues_;
    ClientId next_id_ = 1;
    bool closed_ = false;
};

} // namespace velk::bridge
