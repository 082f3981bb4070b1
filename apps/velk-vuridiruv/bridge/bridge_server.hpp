#pragma once

// The test bridge's HTTP interface on 127.0.0.1, for page tests and outside
// checks:
//   POST /invoke        {"cmd": name, "args": {...}} -> {"ok":true,"value":...}
//                       or {"ok":false,"error":"text"}; an unknown command
//                       fails with "Command {name} not found"; "args" left
//                       out means {}. A body that is not such an object:
//                       400 with {"ok":false,"error":"..."}.
//   GET  /events        Server-Sent Events: one "data: {"event":name,
//                       "payload":...}" message per event (event_hub.hpp)
//   POST /control/menu  {"id": "open"} chooses the item as a click would;
//                       {"ok":true,"activation":"emitted"|"disabled"|
//                       "predefined"}, or 404 {"ok":false,...} for no such item
//   GET  /control/menu  the whole menu bar as the model holds it
//   GET  anything else  the embedded page file of that name ("/" and paths
//                       ending in "/" add "index.html"), 404 when there is none
// Commands and menu operations run one at a time in arrival order, as on the
// window's main thread.

#include "event_hub.hpp"
#include "velk/app/app.hpp"

#include <httplib.h>

#include <expected>
#include <mutex>
#include <string>

namespace velk::bridge {

class BridgeServer {
public:
    // `app` and `hub` (the app's EventSink) must outlive the server.
    BridgeServer(app::App& app, EventHub& hub);

    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Binds 127.0.0.1 at `port` (0: any free port); the bound port, or
    // "cannot bind 127.0.0.1:{port}".
    [[nodiscard]] std::expected<int, std::string> bind(int port);

    // Serves until stop(); false when the server could not run.
    bool run();

    // Ends the event streams and the server; safe from any thread, also
    // before run() and more than once.
    void stop();

private:
    void add_routes();

    app::App& app_;
    EventHub& hub_;
    httplib::Server server_;
    // One call at a time, like the window's main thread.
    std::mutex calls_;
};

} // namespace velk::bridge
