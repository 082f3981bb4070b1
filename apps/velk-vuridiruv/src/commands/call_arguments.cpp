// Argument decoding: each argument by its key and kind, in table order, the
// first failure ending the call.

#include "commands/call_arguments.hpp"

#include "velk/app/app.hpp"
#include "velk/base/json/json_reader.hpp"

#include <fmt/format.h>

namespace velk::app {
namespace {

using json::JsonReader;
using json::JsonResult;
using json::JsonValue;

// These are the kinds whose key may be left out. absent() has to cover the same set, because it
// gives a RefInput list for whatever is not OptionalText.
bool is_optional(ArgKind kind) noexcept {
    return kind == ArgKind::OptionalText || kind == ArgKind::OptionalRefInputs;
}

std::string argument_error(const ArgSpec& arg, std::string_view command, std::string_view detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", arg.key, command, detail);
}

// serde's name for a list, kept so that the page sees one wording.
constexpr std::string_view sequence = "a sequence";

// A failing item ends the read with its error, and the items gathered before it are discarded, so
// a caller gets the whole list or none of it.
template <class T, class ReadItem>
JsonResult<std::vector<T>> read_list(JsonReader& reader, ReadItem read_item) {
    std::vector<T> items;
    auto read = reader.read_array(sequence, [&](JsonReader& r) -> JsonResult<void> {
        auto item = read_item(r);
        if (!item)
            return std::unexpected(std::move(item.error()));
        items.push_back(std::move(*item));
        return {};
    });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return items;
}

// The value of a present, non-repeated member by its kind.
JsonResult<DecodedArgs::Value> read_argument(ArgKind kind, const JsonValue& member) {
    JsonReader reader(member);
    // The type of the reader's result picks the variant alternative, and DecodedArgs::get later
    // asks for exactly that type. A reader put under a kind must therefore return the type its
    // accessor expects: read_u64 for Unsigned, for example, pairs with unsigned_integer().
    auto wrap = [](auto result) -> JsonResult<DecodedArgs::Value> {
        if (!result)
            return std::unexpected(std::move(result.error()));
        return DecodedArgs::Value(std::move(*result));
    };
    switch (kind) {
    case ArgKind::Text:
        return wrap(reader.read_string());
    case ArgKind::Unsigned:
        return wrap(reader.read_u64());
    case ArgKind::Bool:
        return wrap(reader.read_bool());
    case ArgKind::OptionalText:
        return wrap(reader.read_optional_string());
    case ArgKind::StepInputs:
        return wrap(read_list<StepInput>(reader, read_step_input));
    case ArgKind::OptionalRefInputs: {
        // A null gives the same empty optional as a missing key, while an empty array gives a
        // present list with no items.
        if (reader.take_null())
            return DecodedArgs::Value(std::optional<std::vector<RefInput>>());
        auto refs = read_list<RefInput>(reader, read_ref_input);
        if (!refs)
            return std::unexpected(std::move(refs.error()));
        return DecodedArgs::Value(std::optional<std::vector<RefInput>>(std::move(*refs)));
    }
    case ArgKind::Config:
        return wrap(read_config_record(reader));
    // decode_call_arguments handles DocItems before it gets here, so this kind ends in the error
    // below only if that order changes.
    case ArgKind::DocItems:
        break;
    }
    return std::unexpected(json::JsonError{"not an argument of the page", 0, 0});
}

// Call this only for kinds that is_optional() accepts. The empty optional still has the type of
// its kind, so optional_text() and optional_ref_inputs() find an entry instead of throwing.
DecodedArgs::Value absent(ArgKind kind) {
    if (kind == ArgKind::OptionalText)
        return std::optional<std::string>();
    return std::optional<std::vector<RefInput>>();
}

} // namespace

std::expected<DecodedArgs, std::string>
decode_call_arguments(const App& app, const CommandSpec& command, const CallArgs& args) {
    DecodedArgs decoded;
    // The loop follows the table and not the page's object, so a key the table does not name is
    // ignored.
    for (const ArgSpec& arg : command.args) {
        // The document items come from the application and not from the page, so they are settled
        // before the payload is looked at. A command with only this argument thus accepts a bytes
        // payload too.
        if (arg.kind == ArgKind::DocItems) {
            const MenuModel* menu = app.menu();
            if (menu == nullptr) {
                return std::unexpected(
                    fmt::format("state not managed for field `{}` on command `{}`. You must call "
                                "`.manage()` before using this command",
                                arg.key, command.name));
            }
            // Only a pointer into the menu is stored, so the result must not be used after that
            // menu is gone. The key is likewise kept as a view into the command's table.
            decoded.add(arg.key, &menu->doc_items);
            continue;
        }
        if (args.is_bytes()) {
            return std::unexpected(argument_error(
                arg, command.name,
                fmt::format("command {} expected a value for key {} but the IPC call used a "
                            "bytes payload",
                            command.name, arg.key)));
        }
        const json::JsonObject* object = args.value().as_object();
        // A payload that is not an object counts as one without keys: optional arguments become
        // empty, and the first required one is reported as missing.
        const JsonValue* member = object != nullptr ? object->find(arg.key) : nullptr;
        if (member == nullptr) {
            if (is_optional(arg.kind)) {
                decoded.add(arg.key, absent(arg.kind));
                continue;
            }
            return std::unexpected(argument_error(
                arg, command.name,
                fmt::format("command {} missing required key {}", command.name, arg.key)));
        }
        // The page's arguments are one map: a key given twice is refused, not
        // silently resolved to one of its values.
        if (object->repeats(arg.key)) {
            return std::unexpected(
                argument_error(arg, command.name, fmt::format("duplicate field `{}`", arg.key)));
        }
        auto value = read_argument(arg.kind, *member);
        if (!value)
            return std::unexpected(argument_error(arg, command.name, value.error().text()));
        decoded.add(arg.key, std::move(*value));
    }
    return decoded;
}

} // namespace velk::app
