#pragma once

// The native end of window.velkHost (js/host_bridge.js): the bridge script,
// injected at document start into the top frame of our own origin only, and
// the "velk" script message handler that answers its calls. A call is the
// JSON text {"kind":...} and is answered once with the JSON text
//   {"ok":true,"value":<JSON>}   or   {"ok":false,"error":"<text>"}
// Kinds:
//   "invoke"             {"command","args"}: dispatch_command through the
//                        command queue (command_queue.hpp): in call order,
//                        most commands on a worker thread, answered later on
//                        the main thread; an unknown command fails with
//                        "Command {name} not found"
//   "dialog.openFile", "dialog.pickFolder", "dialog.saveFile"  {"options"}:
//                        the chosen path, or null when cancelled
//   "opener.openPath", "opener.revealItem" {"path"}, "opener.openUrl" {"url"}:
//                        null, or the opener's failure text (opener.hpp)
// Malformed calls fail with "malformed call: {detail}" (the JSON reader's
// text, "expected an object", "`command` must be a string", ...); an unknown
// kind with "unknown call kind: {kind}".

#include "command_queue.hpp"
#include "velk/app/app.hpp"

#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace velk::shell {

// {"ok":true,"value":<value_json>} and {"ok":false,"error":<text as JSON string>}.
[[nodiscard]] std::string ok_answer(std::string_view value_json);
[[nodiscard]] std::string error_answer(std::string_view text);

// Adds the bridge script (from the shell's resources) to `manager`, for the
// top frame of the page's origin, at document start. Fails with "the host
// bridge script is missing from the resources" when the shell's resource
// bundle is not registered.
[[nodiscard]] std::expected<void, std::string>
add_host_bridge_script(WebKitUserContentManager* manager);

class PageBridge {
public:
    using Answer = std::function<void(std::string answer_json)>;

    struct Hooks {
        // After every "invoke" call ran, before its answer is sent, on the
        // main thread (the window copies menu changes to the native menu
        // here).
        std::function<void()> after_command;
        // After an "invoke" answer was handed to the page.
        std::function<void()> after_answer;
    };

    // Answers calls of the page shown in `parent`'s web view with `app`.
    // `app` and `parent` must outlive the bridge, which waits for a command
    // in flight when it goes and drops the answers still due; dialog and
    // opener answers arrive later and hold neither.
    PageBridge(app::App& app, GtkWindow* parent, Hooks hooks);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Registers the "velk" message handler on `manager` and answers its
    // messages until the bridge goes.
    void connect(WebKitUserContentManager* manager);

    // Handles one call; `answer` runs once, now or later, on the main thread.
    void handle(std::string_view request_json, Answer answer);

private:
    app::App& app_;
    GtkWindow* parent_;
    Hooks hooks_;
    WebKitUserContentManager* manager_ = nullptr;
    gulong handler_id_ = 0;
    // Last: gone first, while the hooks its answers call are still there.
    CommandQueue commands_;
};

} // namespace velk::shell
