/*
 * Maps HTTP requests onto the application and the event hub. The command and menu routes take
 * calls_ only while they use the App and build their answers after releasing it. The event route
 * gets a client id from the hub and gives the HTTP library a provider, called again and again to
 * drain that client's queue until the hub closes or the client goes away. The remaining GET paths
 * are looked up among the embedded page files. bind() must succeed before run(), which blocks
 * until another thread calls stop().
 */
#include "bridge_server.hpp"

#include "embedded_assets.hpp"
#include "velk/app/commands.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace velk::bridge {
namespace {

using namespace std::chrono_literals;

// With the charset named, the HTTP library leaves answers uncompressed: it
// compresses plain "application/json" for any client that accepts it, with
// brotli at its slowest quality (a 5 MB flow view took 9 s), and the page on
// the same machine gains nothing from that.
constexpr std::string_view json_type = "application/json; charset=utf-8";

// How long an idle event stream waits before it checks its client with a
// comment line: a client that went away frees its server thread by then.
constexpr auto heartbeat_interval = 5s;
// How often a waiting event stream looks at its client and the hub.
constexpr auto poll_interval = 250ms;

// Also used with status 200 for commands that fail: there the request itself was fine, and the
// page reads the failure from "ok".
void reply_error(httplib::Response& res, int status, std::string_view text) {
    json::JsonWriter w;
    w.begin_object();
    w.key("ok");
    w.boolean(false);
    w.key("error");
    w.string(text);
    w.end_object();
    res.status = status;
    res.set_content(w.take(), std::string(json_type));
}

// Unknown leaves the switch for the final return, which also covers a value outside the
// enumeration.
std::string_view activation_name(app::MenuActivation activation) {
    switch (activation) {
    case app::MenuActivation::Emitted:
        return "emitted";
    case app::MenuActivation::Disabled:
        return "disabled";
    case app::MenuActivation::Predefined:
        return "predefined";
    case app::MenuActivation::Unknown:
        break;
    }
    return "unknown";
}

const app::EmbeddedAsset* find_asset(std::string_view name) {
    const auto assets = app::embedded_assets();
    const auto found = std::find_if(assets.begin(), assets.end(),
                                    [&](const app::EmbeddedAsset& a) { return a.name == name; });
    // Points at the table's own element, not into the local span, so the pointer outlives this
    // call.
    return found != assets.end() ? &*found : nullptr;
}

// The body's object, or the error text for a 400 answer.
std::expected<json::JsonValue, std::string> read_body_object(const httplib::Request& req) {
    auto body = json::parse_json(req.body);
    if (!body)
        return std::unexpected("request body: " + body.error().text());
    if (body->as_object() == nullptr)
        return std::unexpected(std::string("request body: expected a JSON object"));
    return std::move(*body);
}

} // namespace

BridgeServer::BridgeServer(app::App& app, EventHub& hub) : app_(app), hub_(hub) {
    // Idle keep-alive connections would otherwise hold stop() for seconds.
    server_.set_keep_alive_timeout(1);
    add_routes();
}

std::expected<int, std::string> BridgeServer::bind(int port) {
    const int bound = port == 0 ? server_.bind_to_any_port("127.0.0.1")
                                : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0)
        return std::unexpected("cannot bind 127.0.0.1:" + std::to_string(port));
    return bound;
}

bool BridgeServer::run() {
    return server_.listen_after_bind();
}

void BridgeServer::stop() {
    // The hub closes first: this wakes the streams blocked in wait() so that they finish, and
    // connect() refuses new ones while the server shuts down.
    hub_.close();
    server_.stop();
}

void BridgeServer::add_routes() {
    server_.Post("/invoke", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = read_body_object(req);
        if (!body)
            return reply_error(res, 400, body.error());
        // cmd, args and name point into body, which therefore has to live until the handler
        // returns.
        const json::JsonValue* cmd = body->find("cmd");
        if (cmd == nullptr || cmd->as_string() == nullptr)
            return reply_error(res, 400, "request body: \"cmd\" must be a string");
        const json::JsonValue* args = body->find("args");
        const std::string& name = *cmd->as_string();

        std::optional<app::CommandAnswer> answer;
        {
            // A long command holds back other commands and the menu routes, but not the event
            // streams, which don't take calls_.
            std::lock_guard lock(calls_);
            answer = app::dispatch_command(
                app_, name, args != nullptr ? app::CallArgs::json(*args) : app::CallArgs());
        }
        // Two layers: an empty optional is an unknown command, an optional holding an error is a
        // command that failed.
        if (!answer)
            return reply_error(res, 200, app::command_not_found_text(name));
        if (!*answer)
            return reply_error(res, 200, answer->error());
        // The answer is already JSON text, so it is inserted as it is; writing it as a string
        // would quote it. A body without a value gives {"ok":true,"value":null}.
        std::string out = "{\"ok\":true,\"value\":";
        out += **answer;
        out += '}';
        res.set_content(out, std::string(json_type));
    });

    server_.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
        // The queue exists from here on, so events emitted before the provider's first call are
        // kept for this client.
        const auto client = hub_.connect();
        if (!client)
            return reply_error(res, 503, "the bridge is stopping");
        res.set_header("Cache-Control", "no-cache");
        // The provider runs after this handler has returned, so both callbacks hold the id by
        // value. The last one runs when the response is over, also after a failed write, and
        // removes the client's queue.
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, id = *client, quiet = std::chrono::steady_clock::duration::zero()](
                std::size_t, httplib::DataSink& sink) mutable {
                const EventHub::Next next = hub_.wait(id, poll_interval);
                if (!next.messages.empty()) {
                    quiet = {};
                    if (!sink.write(next.messages.data(), next.messages.size()))
                        return false;
                }
                // Checked after the write, so events taken together with the closing still reach
                // the client.
                if (next.closed) {
                    sink.done();
                    return true;
                }
                if (next.messages.empty()) {
                    // Counts empty waits rather than reading a clock: 20 waits of 250 ms make the
                    // 5 s, and any event sent starts the count again.
                    quiet += poll_interval;
                    if (quiet >= heartbeat_interval) {
                        quiet = {};
                        constexpr std::string_view comment = ":\n\n";
                        if (!sink.write(comment.data(), comment.size()))
                            return false;
                    }
                }
                return sink.is_writable();
            },
            [this, id = *client](bool) { hub_.disconnect(id); });
    });

    server_.Post("/control/menu", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = read_body_object(req);
        if (!body)
            return reply_error(res, 400, body.error());
        const json::JsonValue* id = body->find("id");
        if (id == nullptr || id->as_string() == nullptr)
            return reply_error(res, 400, "request body: \"id\" must be a string");
        app::MenuActivation activation;
        {
            // An enabled item emits into the hub while calls_ is held; the hub has its own mutex
            // and never takes calls_, so the locks nest in one order only.
            std::lock_guard lock(calls_);
            activation = app_.activate_menu_item(*id->as_string());
        }
        // Disabled and predefined items exist, so they answer "ok" with their activation.
        if (activation == app::MenuActivation::Unknown)
            return reply_error(res, 404, "no menu item " + *id->as_string());
        json::JsonWriter w;
        w.begin_object();
        w.key("ok");
        w.boolean(true);
        w.key("activation");
        w.string(activation_name(activation));
        w.end_object();
        res.set_content(w.take(), std::string(json_type));
    });

    server_.Get("/control/menu", [this](const httplib::Request&, httplib::Response& res) {
        std::string menu;
        {
            std::lock_guard lock(calls_);
            menu = app_.menu_bar_json();
        }
        res.set_content(menu, std::string(json_type));
    });

    // Must stay the last GET route: the library takes the first pattern that matches, and this one
    // would swallow /events and /control/menu.
    server_.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
        // "/" becomes "index.html", "/docs/" becomes "docs/index.html" and "/app.js" becomes
        // "app.js".
        std::string name = req.path.starts_with('/') ? req.path.substr(1) : req.path;
        if (name.empty() || name.ends_with('/'))
            name += "index.html";
        const app::EmbeddedAsset* asset = find_asset(name);
        if (asset == nullptr) {
            res.status = 404;
            res.set_content("Not Found", "text/plain; charset=utf-8");
            return;
        }
        res.set_content(asset->bytes.data(), asset->bytes.size(), std::string(asset->mime_type));
    });
}

} // namespace velk::bridge
