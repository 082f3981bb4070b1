/*
 * Carries calls from the page's script to the application and their answers back. on_message()
 * wraps WebKit's reply in a shared PendingReply and gives handle() the JSON text; handle() parses
 * it and sends it by its kind to the command queue, a file dialog, the opener or the store of held
 * answers. The answer callback travels with the work and may run long after handle() returned, so
 * it owns what it needs. Long command answers wait in held_, which hold_answer() fills and
 * answer_part() empties.
 */
#include "page_bridge.hpp"

#include "dialogs.hpp"
#include "glib_ptr.hpp"
#include "navigation_policy.hpp"
#include "opener.hpp"
#include "velk/app/commands.hpp"
#include "velk/app/config.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace velk::shell {
namespace {

constexpr char handler_name[] = "velk";
constexpr char bridge_script_resource[] = "/velk/shell/host_bridge.js";

// One reply to the page, sent at most once; the message's JavaScript context
// is kept alive until then.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(GObjectRef<JSCContext>::retain(context)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    // Runs when the last copy of the answer callback is gone. If nobody answered, the page gets an
    // error here, so its call does not stay open for good.
    ~PendingReply() {
        if (!sent_)
            send(error_answer("the call was dropped"));
        webkit_script_message_reply_unref(reply_);
    }

    void send(const std::string& text) {
        if (sent_)
            return;
        // Set before the reply is made, so a second call, or the destructor, finds the reply
        // already used.
        sent_ = true;
        JSCValue* value = jsc_value_new_string(context_.get(), text.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

private:
    WebKitScriptMessageReply* reply_;
    GObjectRef<JSCContext> context_;
    bool sent_ = false;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    // Shared because std::function must be copyable: every copy of the callback refers to the same
    // reply and the same sent_ flag.
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    auto answer = [pending](std::string text) { pending->send(text); };
    if (!jsc_value_is_string(value)) {
        answer(error_answer("malformed call: expected JSON text"));
        return TRUE;
    }
    const GCharPtr text(jsc_value_to_string(value));
    static_cast<PageBridge*>(data)->handle(text ? text.get() : "", std::move(answer));
    return TRUE;
}

// Gives null for a cancelled dialog and otherwise the path as an escaped JSON string, so a quote
// or backslash in a file name cannot break the answer.
std::string path_answer(const std::optional<std::string>& path) {
    if (!path)
        return ok_answer("null");
    std::string value;
    json::append_json_string(value, *path);
    return ok_answer(value);
}

// Adapts an answer callback to the opener. It captures only the callback, not the bridge, so the
// opener may finish after the bridge is gone.
OpenDone done_to(PageBridge::Answer answer) {
    return [answer = std::move(answer)](std::expected<void, std::string> result) {
        answer(result ? ok_answer("null") : error_answer(result.error()));
    };
}

// Gives nullptr both for a missing member and for one that is not a string, so callers need one
// check. The text belongs to the parsed request: copy it if it must outlive handle().
const std::string* string_member(const json::JsonValue& object, std::string_view key) {
    const json::JsonValue* member = object.find(key);
    return member != nullptr ? member->as_string() : nullptr;
}

} // namespace

// Puts `value_json` in as it stands, so it must already be valid JSON: "null" gives
// {"ok":true,"value":null}. Plain text has to be escaped first, as path_answer() does.
std::string ok_answer(std::string_view value_json) {
    std::string out = "{\"ok\":true,\"value\":";
    out += value_json;
    out += '}';
    return out;
}

std::string error_answer(std::string_view text) {
    std::string out = "{\"ok\":false,\"error\":";
    json::append_json_string(out, text);
    out += '}';
    return out;
}

std::expected<void, std::string> add_host_bridge_script(WebKitUserContentManager* manager) {
    GBytes* bytes =
        g_resources_lookup_data(bridge_script_resource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr)
        return std::unexpected(std::string("the host bridge script is missing from the resources"));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The copy adds the terminating zero that webkit_user_script_new() needs; the resource bytes
    // come with a length only.
    const std::string source(data, size);
    g_bytes_unref(bytes);
    const std::string pattern = std::string(page_origin) + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    return {};
}

PageBridge::PageBridge(app::App& app, GtkWindow* parent, Hooks hooks)
    : app_(app), parent_(parent), hooks_(std::move(hooks)), commands_(app) {}

// Disconnects first, so no message can reach a bridge that is going away. The members go after
// this body, when no new call can join the queue. A bridge that was never connected has nothing to
// undo.
PageBridge::~PageBridge() {
    if (manager_ != nullptr) {
        g_signal_handler_disconnect(manager_, handler_id_);
        webkit_user_content_manager_unregister_script_message_handler(manager_, handler_name);
        g_object_unref(manager_);
    }
}

// Call this at most once: the fields hold one manager and one signal id, and the destructor undoes
// just those. The reference keeps the manager alive until then. The signal's detail "velk" must
// equal handler_name, or no message arrives.
void PageBridge::connect(WebKitUserContentManager* manager) {
    manager_ = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager));
    handler_id_ = g_signal_connect(manager, "script-message-with-reply-received::velk",
                                   G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name,
                                                                           nullptr);
}

void PageBridge::handle(std::string_view request_json, Answer answer) {
    auto parsed = json::parse_json(request_json);
    if (!parsed)
        return answer(error_answer("malformed call: " + parsed.error().text()));
    const json::JsonValue& request = *parsed;
    if (request.as_object() == nullptr)
        return answer(error_answer("malformed call: expected an object"));
    const std::string* kind = string_member(request, "kind");
    if (kind == nullptr)
        return answer(error_answer("malformed call: `kind` must be a string"));

    if (*kind == "invoke") {
        const std::string* command = string_member(request, "command");
        if (command == nullptr)
            return answer(error_answer("malformed call: `command` must be a string"));
        const json::JsonValue* args = request.find("args");
        // The callback copies the command name because the parsed request is gone by the time it
        // runs. It may use `this` because commands_ is the last member and so is destroyed before
        // hooks_ and held_.
        commands_.push(*command, args != nullptr ? app::CallArgs::json(*args) : app::CallArgs(),
                       [this, command = *command,
                        answer = std::move(answer)](std::optional<app::CommandAnswer> result) {
                           // Runs for failed and unknown commands too, and before the answer, so
                           // the page does not hear of the result before the hook has done its
                           // work.
                           if (hooks_.after_command)
                               hooks_.after_command();
                           if (!result)
                               answer(error_answer(app::command_not_found_text(command)));
                           else if (!*result)
                               answer(error_answer(result->error()));
                           else if ((*result)->size() > answer_part_bytes)
                               answer(hold_answer(std::move(**result)));
                           else
                               answer(ok_answer(**result));
                           if (hooks_.after_answer)
                               hooks_.after_answer();
                       });
        return;
    }

    if (*kind == "answer.part")
        return answer_part(request, answer);

    if (kind->starts_with("dialog.")) {
        std::optional<DialogKind> dialog;
        if (*kind == "dialog.openFile")
            dialog = DialogKind::OpenFile;
        else if (*kind == "dialog.pickFolder")
            dialog = DialogKind::PickFolder;
        else if (*kind == "dialog.saveFile")
            dialog = DialogKind::SaveFile;
        // An unknown "dialog." name leaves `dialog` empty; `answer` has not been moved yet and
        // falls through to the unknown-kind error at the end.
        if (dialog) {
            const json::JsonValue* options = request.find("options");
            show_file_dialog(parent_, *dialog,
                             read_dialog_options(options != nullptr ? *options : json::JsonValue()),
                             app::current_lang(app_.env()),
                             [answer = std::move(answer)](std::optional<std::string> path) {
                                 answer(path_answer(path));
                             });
            return;
        }
    }

    if (*kind == "opener.openPath" || *kind == "opener.revealItem" || *kind == "opener.openUrl") {
        const bool url = *kind == "opener.openUrl";
        const std::string* target = string_member(request, url ? "url" : "path");
        if (target == nullptr)
            return answer(error_answer(url ? "malformed call: `url` must be a string"
                                           : "malformed call: `path` must be a string"));
        if (url)
            open_uri(*target, done_to(std::move(answer)));
        else if (*kind == "opener.openPath")
            open_path(*target, done_to(std::move(answer)));
        else
            reveal_item(*target, done_to(std::move(answer)));
        return;
    }
    answer(error_answer("unknown call kind: " + *kind));
}

// Cuts the text into parts of at most answer_part_bytes (2097152) and records where each ends.
// 5242880 bytes of ASCII give the ends 2097152, 4194304 and 5242880, so count is 3. If a
// three-byte character starts at 2097151, the first end moves back to 2097151 and the character
// opens the next part. Keeping end above start guarantees progress even on text that is not valid
// UTF-8.
std::string PageBridge::hold_answer(std::string value_json) {
    HeldAnswer held{.text = std::move(value_json), .ends = {}};
    const std::string_view text = held.text;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.size(), start + answer_part_bytes);
        // A part ends before a continuation byte's sequence, never inside it.
        while (end < text.size() && end > start + 1 &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        held.ends.push_back(end);
        start = end;
    }
    const std::uint64_t id = next_held_++;
    // Count the parts before the move below; `held` and the view `text` must not be read after it.
    const std::size_t count = held.ends.size();
    held_.emplace(id, std::move(held));
    return "{\"ok\":true,\"parts\":{\"id\":" + std::to_string(id) +
           ",\"count\":" + std::to_string(count) + "}}";
}

// A missing or malformed id, an id already let go and an index out of range all end in the same
// "!" answer. The leading '+' or '!' lets the page tell a part from a failure without parsing it.
void PageBridge::answer_part(const json::JsonValue& request, const Answer& answer) {
    const json::JsonValue* id = request.find("id");
    const json::JsonValue* index = request.find("index");
    const auto id_value = id != nullptr ? id->as_u64() : std::nullopt;
    const auto index_value = index != nullptr ? index->as_u64() : std::nullopt;
    const auto found = id_value ? held_.find(*id_value) : held_.end();
    if (found == held_.end() || !index_value || *index_value >= found->second.ends.size())
        return answer("!no such part of a held answer");
    const HeldAnswer& held = found->second;
    // A part starts where the one before it ended. With ends 2097152 and 3000000, index 1 covers
    // 902848 bytes.
    const std::size_t start = *index_value == 0 ? 0 : held.ends[*index_value - 1];
    const std::size_t end = held.ends[*index_value];
    std::string part;
    part.reserve(end - start + 1);
    part += '+';
    part.append(held.text, start, end - start);
    // Asking for the last part frees the whole answer, whichever parts were taken before, so the
    // page must ask for it last. `held` dangles after the erase; `part` is already a copy of its
    // own.
    if (*index_value + 1 == held.ends.size())
        held_.erase(found);
    answer(std::move(part));
}

} // namespace velk::shell
