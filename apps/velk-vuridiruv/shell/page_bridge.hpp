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
//                        "Command {name} not found". An answer whose value
//                        is longer than answer_part_bytes is held and
//                        answered {"ok":true,"parts":{"id":N,"count":C}}:
//                        the page takes its C parts one call at a time
//   "answer.part"        {"id","index"}: part `index` of held answer `id`,
//                        answered as "+" followed by the part's text (not
//                        JSON: the parts joined are the value's JSON text);
//                        the answer is let go with its last part. An unknown
//                        id or index is answered "!" followed by "no such
//                        part of a held answer"
//   "dialog.openFile", "dialog.pickFolder", "dialog.saveFile"  {"options"}:
//                        the chosen path, or null when cancelled
//   "opener.openPath", "opener.revealItem" {"path"}, "opener.openUrl" {"url"}:
//                        null, or the opener's failure text (opener.hpp)
// Malformed calls fail with "malformed call: {detail}" (the JSON reader's
// text, "expected an object", "`command` must be a string", ...); an unknown
// kind with "unknown call kind: {kind}".

#include "command_queue.hpp"
#include "velk/app/app.hpp"
#include "velk/base/json/json_value.hpp"

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velk::shell {

// The most bytes of a value that go to the page in one reply. Handing a
// string to the web view takes the main thread for as long as it copies and
// converts it (seconds for hundreds of MB), so a longer answer goes in parts
// of this size, with the main loop running between them.
inline constexpr std::size_t answer_part_bytes = std::size_t{2} << 20;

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
    // An answer given in parts: its value's JSON text and where each part
    // ends (never inside a UTF-8 sequence).
    struct HeldAnswer {
        std::string text;
        std::vector<std::size_t> ends;
    };

    // Holds `value_json` and gives the answer that names its parts.
    std::string hold_answer(std::string value_json);
    void answer_part(const json::JsonValue& request, const Answer& answer);

    app::App& app_;
    GtkWindow* parent_;
    Hooks hooks_;
    std::map<std::uint64_t, HeldAnswer> held_;
    std::uint64_t next_held_ = 0;
    WebKitUserContentManager* manager_ = nullptr;
    gulong handler_id_ = 0;
    // Last: gone first, while the hooks its answers call are still there.
    CommandQueue commands_;
};

} // namespace velk::shell
