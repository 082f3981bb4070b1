// The one name -> body table of the page's commands. Arguments are decoded
// by the public command table (commands.hpp); each body here only unpacks
// them, calls the command and puts its result into JSON.

#include "commands/app_commands.hpp"
#include "commands/call_arguments.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/app/config.hpp"
#include "velk/app/directories.hpp"
#include "velk/app/flow_files.hpp"
#include "velk/app/flow_list.hpp"
#include "velk/app/flow_view.hpp"
#include "velk/app/menu_model.hpp"
#include "velk/app/reorder_analysis.hpp"
#include "velk/app/run_history.hpp"
#include "velk/app/runs.hpp"
#include "velk/app/saving.hpp"
#include "velk/app/step_run.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/json/json_reader.hpp"
#include "wire/answer_json.hpp"
#include "wire/config_json.hpp"
#include "wire/directories_json.hpp"
#include "wire/flow_list_json.hpp"
#include "wire/flow_view_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace velk::app {
namespace {

using Body = CommandAnswer (*)(App&, const DecodedArgs&);

// Runs a page command given by name. dispatch_command looks the name up in command_table, has the
// arguments decoded for that entry, and calls the body at the same index of `handlers`. The two
// tables are therefore parallel, and a compile-time check keeps them so. Bodies share one
// signature, even where they ignore the App or the arguments, so that plain function pointers can
// be stored. An error from a command is moved into the answer unchanged, and success becomes JSON,
// null where there is nothing to report.
struct Handler {
    std::string_view name;
    Body body;
};

// Success answers null, so nothing the flow yields is part of this answer.
CommandAnswer run_run_flow(App& app, const DecodedArgs& args) {
    if (auto started = run_flow(app, args.text("path")); !started)
        return std::unexpected(std::move(started.error()));
    return null_answer();
}

CommandAnswer run_step_flow(App& app, const DecodedArgs& args) {
    // step_flow already returns a CommandAnswer, so result and error pass through as they are.
    return step_flow(app.env(), args.text("path"), args.unsigned_integer("target"),
                     args.step_inputs("inputs"));
}

CommandAnswer run_resume_flow(App& app, const DecodedArgs& args) {
    // The optional fields stay empty when the page left them out, which keeps a missing `value`
    // distinct from an empty text.
    const ResumeRequest request{
        .path = args.text("path"),
        .position = args.unsigned_integer("position"),
        .key = args.text("key"),
        .value = args.optional_text("value"),
        .refs = args.optional_ref_inputs("refs"),
        .context_json = args.text("contextJson"),
        .run_id = args.optional_text("runId"),
    };
    if (auto started = resume_flow(app, request); !started)
        return std::unexpected(std::move(started.error()));
    return null_answer();
}

CommandAnswer run_list_runs(App&, const DecodedArgs& args) {
    return list_runs(args.text("flowPath"));
}

CommandAnswer run_load_trace(App&, const DecodedArgs& args) {
    return load_trace(args.text("flowPath"), args.text("runId"));
}

CommandAnswer run_get_aggregation(App& app, const DecodedArgs& args) {
    return get_aggregation(app.env(), args.text("flowPath"));
}

CommandAnswer run_open_flow(App& app, const DecodedArgs& args) {
    json::JsonWriter out;
    // The view writes into `out` while open_flow runs. On an error both are dropped, so a
    // half-written view never reaches the page.
    FlowViewJsonWriter view(out);
    if (auto opened = open_flow(app.env(), args.text("path"), args.doc_items(), view); !opened)
        return std::unexpected(std::move(opened.error()));
    // Must come before take(), which hands over the text written so far.
    view.finish();
    return out.take();
}

CommandAnswer run_analyze_flow(App& app, const DecodedArgs& args) {
    auto items = analyze_flow(app.env(), args.text("path"));
    if (!items)
        return std::unexpected(std::move(items.error()));
    return analysis_items_json(*items);
}

CommandAnswer run_reorder_flow(App& app, const DecodedArgs& args) {
    auto result = reorder_flow(app.env(), args.text("snapshot"), args.unsigned_integer("from"),
                               args.unsigned_integer("to"));
    if (!result)
        return std::unexpected(std::move(result.error()));
    return reorder_result_json(*result);
}

CommandAnswer run_get_flow_dsl(App& app, const DecodedArgs& args) {
    auto text = get_flow_dsl(app.env(), args.text("path"));
    if (!text)
        return std::unexpected(std::move(text.error()));
    return text_answer(*text);
}

CommandAnswer run_save_flow(App& app, const DecodedArgs& args) {
    // The answer is the path that save_flow returns, not the one the page asked for; `targetPath`
    // may be absent.
    auto path = save_flow(app.env(), args.text("sourcePath"), args.optional_text("targetPath"),
                          args.optional_text("format"));
    if (!path)
        return std::unexpected(std::move(path.error()));
    return text_answer(*path);
}

CommandAnswer run_save_flow_model(App& app, const DecodedArgs& args) {
    auto path = save_flow_model(app.env(), args.text("dslText"), args.text("targetPath"),
                                args.optional_text("format"));
    if (!path)
        return std::unexpected(std::move(path.error()));
    return text_answer(*path);
}

CommandAnswer run_list_flows(App& app, const DecodedArgs&) {
    auto flows = list_flows(app.env());
    if (!flows)
        return std::unexpected(std::move(flows.error()));
    return flow_list_json(*flows);
}

CommandAnswer run_default_save_dir(App& app, const DecodedArgs&) {
    return text_answer(default_save_dir(app.env()));
}

CommandAnswer run_get_flows_dir_info(App& app, const DecodedArgs&) {
    return flows_dir_info_json(get_flows_dir_info(app.env()));
}

CommandAnswer run_take_pending_open(App& app, const DecodedArgs&) {
    // Asking empties the slot: a second call finds a path only if another was put there in
    // between.
    return optional_text_answer(take_pending_open(app.pending_open()));
}

CommandAnswer run_get_dev_mode_state(App& app, const DecodedArgs&) {
    return bool_answer(get_dev_mode_state(app.env()));
}

CommandAnswer run_get_config(App& app, const DecodedArgs&) {
    return config_json(get_config(app.env()));
}

CommandAnswer run_save_config(App& app, const DecodedArgs& args) {
    auto saved = save_config(app.env(), args.config("cfg"));
    if (!saved)
        return std::unexpected(std::move(saved.error()));
    return null_answer();
}

CommandAnswer run_get_lang(App& app, const DecodedArgs&) {
    return text_answer(get_lang(app.env()));
}

CommandAnswer run_get_theme(App& app, const DecodedArgs&) {
    return text_answer(get_theme(app.env()));
}

CommandAnswer run_set_lang(App& app, const DecodedArgs& args) {
    const MenuModel* menu = app.menu();
    // There may be no menu. set_lang then gets a null pointer in place of the labels and still
    // stores the language.
    auto stored = set_lang(app.env(), args.text("lang"), menu != nullptr ? &menu->labels : nullptr);
    if (!stored)
        return std::unexpected(std::move(stored.error()));
    return null_answer();
}

CommandAnswer run_set_doc_menu_enabled(App&, const DecodedArgs& args) {
    // The menu items come with the decoded arguments, so the App is not needed here.
    set_doc_menu_enabled(args.boolean("enabled"), args.doc_items());
    return null_answer();
}

CommandAnswer run_set_close_flow_enabled(App&, const DecodedArgs& args) {
    set_close_flow_enabled(args.boolean("enabled"), args.doc_items());
    return null_answer();
}

CommandAnswer run_get_app_name(App& app, const DecodedArgs&) {
    return text_answer(get_app_name(app));
}

CommandAnswer run_get_app_version(App&, const DecodedArgs&) {
    return text_answer(get_app_version());
}

// In the order of command_table (checked below).
constexpr std::array<Handler, command_table.size()> handlers{{
    {"run_flow", run_run_flow},
    {"step_flow", run_step_flow},
    {"resume_flow", run_resume_flow},
    {"open_flow", run_open_flow},
    {"get_flow_dsl", run_get_flow_dsl},
    {"analyze_flow", run_analyze_flow},
    {"reorder_flow", run_reorder_flow},
    {"save_flow", run_save_flow},
    {"save_flow_model", run_save_flow_model},
    {"list_flows", run_list_flows},
    {"default_save_dir", run_default_save_dir},
    {"get_flows_dir_info", run_get_flows_dir_info},
    {"take_pending_open", run_take_pending_open},
    {"get_dev_mode_state", run_get_dev_mode_state},
    {"list_runs", run_list_runs},
    {"load_trace", run_load_trace},
    {"get_aggregation", run_get_aggregation},
    {"get_config", run_get_config},
    {"save_config", run_save_config},
    {"get_lang", run_get_lang},
    {"get_theme", run_get_theme},
    {"set_lang", run_set_lang},
    {"set_doc_menu_enabled", run_set_doc_menu_enabled},
    {"set_close_flow_enabled", run_set_close_flow_enabled},
    {"get_app_name", run_get_app_name},
    {"get_app_version", run_get_app_version},
}};

// Compares the names position by position. The array has the size of command_table, so a surplus
// entry does not compile, and a forgotten one leaves an empty name and a null body at the end,
// which shows up as a mismatch.
constexpr bool handlers_follow_table() {
    for (std::size_t i = 0; i < handlers.size(); ++i) {
        if (handlers[i].name != command_table[i].name)
            return false;
    }
    return true;
}
// Without this, two swapped entries would compile and each name would run the other's body.
static_assert(handlers_follow_table(), "one handler per command, in table order");

} // namespace

// Matches the exact name, case included. The result points into command_table itself, not to a
// copy; dispatch_command relies on that to compute the index.
const CommandSpec* find_command(std::string_view name) noexcept {
    const auto* found = std::find_if(command_table.begin(), command_table.end(),
                                     [&](const CommandSpec& c) { return c.name == name; });
    return found != command_table.end() ? &*found : nullptr;
}

// Starts as an empty object rather than null, so a call without arguments still has an object to
// look names up in.
CallArgs::CallArgs() : value_(json::JsonValue::object()) {}

// Takes any JSON value, object or not; nothing is checked until the arguments are decoded.
CallArgs CallArgs::json(json::JsonValue value) {
    CallArgs args;
    args.value_ = std::move(value);
    return args;
}

json::JsonResult<CallArgs> CallArgs::parse(std::string_view text) {
    auto value = json::parse_json(text);
    if (!value)
        return std::unexpected(std::move(value.error()));
    // `json(...)` is the static member above, while `json::` before a name still means the
    // namespace.
    return json(std::move(*value));
}

// The content is not kept, hence the unnamed parameter. Only the flag records that the call came
// as bytes, and the value is null instead of the default empty object.
CallArgs CallArgs::bytes(std::string) {
    CallArgs args;
    args.value_ = json::JsonValue::null();
    args.bytes_ = true;
    return args;
}

// The result has two levels. An empty optional means that no command has this name; an engaged one
// holds the command's answer, which may itself be an error from decoding or from the body.
std::optional<CommandAnswer> dispatch_command(App& app, std::string_view name,
                                              const CallArgs& args) {
    const CommandSpec* command = find_command(name);
    if (command == nullptr)
        return std::nullopt;
    auto decoded = decode_call_arguments(app, *command, args);
    // Wrapped as an answer: the command exists, so this must not look like an unknown name.
    if (!decoded)
        return CommandAnswer(std::unexpected(std::move(decoded.error())));
    // The distance from the start of the table is the index. For "open_flow", the fourth entry, it
    // is 3, and handlers[3] is run_open_flow.
    const auto index = static_cast<std::size_t>(command - command_table.data());
    return handlers[index].body(app, *decoded);
}

// Puts the name in without quotes: "abc" gives "Command abc not found".
std::string command_not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

} // namespace velk::app
