// Member rules shared by the readers of the builtin step kinds: optional
// texts and numbers, required arrays and objects, lists of texts and the
// bindings of string-format.

#include "json/json_step_kinds.hpp"

#include <fmt/format.h>

#include <utility>

namespace velk::jsonflow {

std::optional<std::uint64_t> optional_unsigned(const JsonValue& item,
                                               std::string_view name) noexcept {
    // An absent member and one in another form give the same empty result, so callers can put a
    // default in with value_or but cannot tell the two cases apart.
    const JsonValue* member = item.find(name);
    return member != nullptr ? member->as_u64() : std::nullopt;
}

std::optional<double> optional_number(const JsonValue& item, std::string_view name) noexcept {
    const JsonValue* member = item.find(name);
    return member != nullptr ? member->as_f64() : std::nullopt;
}

// On success the pointer is never null and points into the item, which keeps ownership, so it must
// not be used after the item is gone.
Read<const json::JsonArray*> require_array(const JsonValue& item, std::string_view name,
                                           std::string_view kind, std::uint64_t index) {
    const JsonValue* member = item.find(name);
    // The null test has to stand first, as it keeps as_array from being called on an absent
    // member.
    if (member == nullptr || member->as_array() == nullptr) {
        return std::unexpected(
            LoadError::missing_field(index, std::string(kind), std::string(name)));
    }
    return member->as_array();
}

Read<const json::JsonObject*> require_object(const JsonValue& item, std::string_view name,
                                             std::string_view kind, std::uint64_t index) {
    const JsonValue* member = item.find(name);
    // Works as in require_array: an absent member and one of another type give the same error.
    if (member == nullptr || member->as_object() == nullptr) {
        return std::unexpected(
            LoadError::missing_field(index, std::string(kind), std::string(name)));
    }
    return member->as_object();
}

Read<std::vector<std::string>> read_string_list(const json::JsonArray& items,
                                                std::string_view list_name, std::uint64_t index) {
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (std::size_t n = 0; n < items.size(); ++n) {
        // The texts are copied, so the result does not depend on the item. For "sources" holding
        // ["a", 3], the loop stops at n = 1 with the field "sources[1]", and the "a" already taken
        // is dropped.
        const std::string* text = items[n].as_string();
        if (text == nullptr) {
            return std::unexpected(LoadError::invalid_value(
                index, fmt::format("{}[{}]", list_name, n), "expected string"));
        }
        texts.push_back(*text);
    }
    return texts;
}

Read<std::vector<FormatBinding>> read_string_bindings(const json::JsonObject& bindings,
                                                      std::uint64_t index) {
    // A JsonObject keeps its members in ascending byte order of the names.
    std::vector<FormatBinding> result;
    result.reserve(bindings.size());
    for (const json::JsonMember& member : bindings) {
        const std::string* key = member.value.as_string();
        if (key == nullptr) {
            // The field in the error is the bare placeholder name, without "bindings" in front.
            return std::unexpected(LoadError::invalid_value(index, member.name, "expected string"));
        }
        // The placeholder comes first, the context key second: {"b": "y", "a": "x"} gives the
        // pairs a, x and then b, y.
        result.push_back(FormatBinding{member.name, *key});
    }
    return result;
}

} // namespace velk::jsonflow
