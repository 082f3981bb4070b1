#pragma once

// The page's named calls: every command with its arguments, listed once as
// data, and dispatch_command, which decodes a call's arguments by that table,
// runs the command's body and gives its answer. The window, the test bridge
// and the tests all go through here.
//
// Argument decoding, for each argument in table order; the first argument
// that cannot be decoded fails the call with
//   "invalid args `{key}` for command `{command}`: {detail}"
// and the body does not run. The key is looked up exactly (case-sensitive)
// at the top level of the arguments object; other members are ignored,
// whatever they hold. The detail is
//   "command {command} missing required key {key}"   a required key is
//       missing, or the arguments are not a JSON object at all (optional
//       arguments then count as absent);
//   "command {command} expected a value for key {key} but the IPC call used a
//       bytes payload"   the call carries raw bytes (optional arguments too);
//   "duplicate field `{key}`"   the object gives the key more than once;
//   otherwise the JSON reader's description of the mismatch, for example
//       "invalid type: string \"true\", expected a boolean",
//       "invalid type: floating point `2.5`, expected u64",
//       "invalid value: integer `-1`, expected u64",
//       "invalid type: null, expected a string",
//       "invalid type: string \"x\", expected a sequence",
//       or a record's own refusal (page_inputs.hpp, config.hpp).
// A command that needs the application state "docItems" before the menu was
// built (App::build_menu) fails, at that point of the decoding order, with
//   "state not managed for field `docItems` on command `{command}`. You must
//   call `.manage()` before using this command".

#include "velk/base/json/json_error.hpp"
#include "velk/base/json/json_value.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velk::app {

class App;

// What "get_app_version" answers.
inline constexpr std::string_view app_version = "1.1.24";

// How an argument is read from the page's arguments object:
//   Text               a string, unchanged; missing or null is an error
//   Unsigned           an integer from 0 to 2^64-1 without sign, fraction or
//                      exponent (2.5, -1 and 1e2 are refused)
//   Bool               true or false
//   OptionalText       a string; missing or null is absent
//   StepInputs         an array of StepInput records (page_inputs.hpp)
//   OptionalRefInputs  an array of RefInput records; missing or null is absent
//   Config             a VelkConfig record (read_config_record, config.hpp)
//   DocItems           the application state "docItems": supplied by the
//                      host, never read from the page
enum class ArgKind : std::uint8_t {
    Text,
    Unsigned,
    Bool,
    OptionalText,
    StepInputs,
    OptionalRefInputs,
    Config,
    DocItems,
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

struct CommandSpec {
    std::string_view name;
    // In decoding order.
    std::span<const ArgSpec> args;
};

namespace command_args {
using enum ArgKind;
inline constexpr ArgSpec run_flow[] = {{"path", Text}};
inline constexpr ArgSpec step_flow[] = {
    {"path", Text}, {"target", Unsigned}, {"inputs", StepInputs}};
inline constexpr ArgSpec resume_flow[] = {
    {"path", Text},          {"position", Unsigned},      {"key", Text},
    {"value", OptionalText}, {"refs", OptionalRefInputs}, {"contextJson", Text},
    {"runId", OptionalText},
};
inline constexpr ArgSpec open_flow[] = {{"path", Text}, {"docItems", DocItems}};
inline constexpr ArgSpec path_only[] = {{"path", Text}};
inline constexpr ArgSpec reorder_flow[] = {
    {"snapshot", Text}, {"from", Unsigned}, {"to", Unsigned}};
inline constexpr ArgSpec save_flow[] = {
    {"sourcePath", Text}, {"targetPath", OptionalText}, {"format", OptionalText}};
inline constexpr ArgSpec save_flow_model[] = {
    {"dslText", Text}, {"targetPath", Text}, {"format", OptionalText}};
inline constexpr ArgSpec flow_path[] = {{"flowPath", Text}};
inline constexpr ArgSpec load_trace[] = {{"flowPath", Text}, {"runId", Text}};
inline constexpr ArgSpec save_config[] = {{"cfg", Config}};
inline constexpr ArgSpec set_lang[] = {{"lang", Text}};
inline constexpr ArgSpec set_enabled[] = {{"enabled", Bool}, {"docItems", DocItems}};
} // namespace command_args

// The twenty-six commands. Names are matched exactly, byte for byte.
inline constexpr std::array<CommandSpec, 26> command_table{{
    {"run_flow", command_args::run_flow},
    {"step_flow", command_args::step_flow},
    {"resume_flow", command_args::resume_flow},
    {"open_flow", command_args::open_flow},
    {"get_flow_dsl", command_args::path_only},
    {"analyze_flow", command_args::path_only},
    {"reorder_flow", command_args::reorder_flow},
    {"save_flow", command_args::save_flow},
    {"save_flow_model", command_args::save_flow_model},
    {"list_flows", {}},
    {"default_save_dir", {}},
    {"get_flows_dir_info", {}},
    {"take_pending_open", {}},
    {"get_dev_mode_state", {}},
    {"list_runs", command_args::flow_path},
    {"load_trace", command_args::load_trace},
    {"get_aggregation", command_args::flow_path},
    {"get_config", {}},
    {"save_config", command_args::save_config},
    {"get_lang", {}},
    {"get_theme", {}},
    {"set_lang", command_args::set_lang},
    {"set_doc_menu_enabled", command_args::set_enabled},
    {"set_close_flow_enabled", command_args::set_enabled},
    {"get_app_name", {}},
    {"get_app_version", {}},
}};

// The entry of `name`; nullptr when no command has exactly that name.
[[nodiscard]] const CommandSpec* find_command(std::string_view name) noexcept;

// A call's arguments as the host received them: a JSON value (normally an
// object) or a raw bytes payload, which has no arguments to read.
class CallArgs {
public:
    // No arguments: an empty object.
    CallArgs();
    [[nodiscard]] static CallArgs json(json::JsonValue value);
    // `text` read by the strict reader (one value, duplicate members marked,
    // at most 127 levels deep); fails with the reader's error.
    [[nodiscard]] static json::JsonResult<CallArgs> parse(std::string_view text);
    // A raw bytes payload; its content is not kept, since no command reads it.
    [[nodiscard]] static CallArgs bytes(std::string payload);

    [[nodiscard]] bool is_bytes() const noexcept { return bytes_; }
    // The JSON arguments; null for a bytes payload.
    [[nodiscard]] const json::JsonValue& value() const noexcept { return value_; }

private:
    json::JsonValue value_;
    bool bytes_ = false;
};

// A recognised call's answer: the body's value as compact JSON text (null for
// bodies without a value), or the failure text as the page receives it (as a
// JSON string), unchanged from the body or the argument decoding.
using CommandAnswer = std::expected<std::string, std::string>;

// Runs the call `name` with `args` on the calling thread and waits for its
// body: none when the name is not in command_table (the host then answers
// command_not_found_text), otherwise the answer. The failures of the
// argument decoding are listed at the top of this file; the bodies' own
// failures are specified with the bodies.
[[nodiscard]] std::optional<CommandAnswer> dispatch_command(App& app, std::string_view name,
                                                            const CallArgs& args);

// "Command {name} not found".
[[nodiscard]] std::string command_not_found_text(std::string_view name);

} // namespace velk::app
