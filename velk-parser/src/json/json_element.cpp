// One element of a JSON flow: the kind dispatch, the set kind and the members
// every kind shares (id, title, description, docs, position, reads and
// writes, contracts, applicable_when).

#include "json/json_control.hpp"
#include "json/json_flow_reader.hpp"
#include "velk/parser/schema_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace velk::jsonflow {

namespace {

// Builds one flow element from a parsed JSON item in two stages. read_kind tries set, then the
// control kinds, then the builtin steps, and the reader that matches returns an element with its
// payload. read_json_element then lays the shared members over that element in an order that
// matters: reads and writes are settled before the fallback contracts, and the condition comes
// last. The item itself is only read, and the first LoadError ends the work and is returned in
// place of the element.
Read<Element> read_set(const JsonValue& item, std::uint64_t index) {
    auto key = require_string(item, "key", "set", index);
    if (!key)
        return std::unexpected(std::move(key.error()));
    // Only presence is checked here, so a JSON null counts as a value to set.
    const JsonValue* value = item.find("value");
    if (value == nullptr)
        return std::unexpected(LoadError::missing_field(index, "set", "value"));
    bool append = false;
    // A missing mode, or one that is no string, acts as "replace"; any other word than the two
    // known ones is refused.
    if (const std::string* mode = optional_string(item, "mode")) {
        if (*mode == "append")
            append = true;
        else if (*mode != "replace")
            return std::unexpected(LoadError::invalid_value(
                index, "mode", fmt::format("unknown set mode '{}'", *mode)));
    }
    return new_element("set", kind::Set{std::move(*key), json_to_value(*value), append});
}

// The reader of the kind, or UnknownKind.
Read<Element> read_kind(const JsonValue& item, std::string_view kind, std::uint64_t index) {
    if (kind == "set")
        return read_set(item, index);
    // The outer optional says whether the kind was recognised, the inner result whether it read
    // well. A recognised kind that fails therefore returns its own error here and does not fall
    // through to UnknownKind.
    if (auto control = read_control_kind(item, kind, index))
        return std::move(*control);
    if (auto step = read_builtin_step_kind(item, kind, index))
        return std::move(*step);
    return std::unexpected(LoadError::unknown_kind(index, std::string(kind)));
}

std::vector<VelkRef> read_docs(const JsonValue& item) {
    std::vector<VelkRef> docs;
    const JsonValue* member = item.find("docs");
    if (member == nullptr || member->as_array() == nullptr)
        return docs;
    for (const JsonValue& doc : *member->as_array()) {
        const std::string* uri = optional_string(doc, "uri");
        // An entry without a string "uri" is skipped rather than failing the element; the other
        // entries keep their order.
        if (uri == nullptr)
            continue;
        VelkRef ref{*uri, std::nullopt};
        if (const std::string* label = optional_string(doc, "label"))
            ref.label = *label;
        docs.push_back(std::move(ref));
    }
    return docs;
}

// Appends the "sourceKey" string, the strings of "fromKeys" and the string
// "key" of each object of "from".
void append_reads(const JsonValue& item, std::vector<std::string>& reads) {
    // The keys go behind those the kind reader already put in the list, so the order is its own
    // keys, "sourceKey", "fromKeys", then "from". Entries of the wrong type are passed over.
    if (const std::string* source = optional_string(item, "sourceKey"))
        reads.push_back(*source);
    if (const JsonValue* keys = item.find("fromKeys"); keys != nullptr && keys->as_array()) {
        for (const JsonValue& key : *keys->as_array()) {
            if (const std::string* text = key.as_string())
                reads.push_back(*text);
        }
    }
    if (const JsonValue* from = item.find("from"); from != nullptr && from->as_array()) {
        for (const JsonValue& entry : *from->as_array()) {
            if (const std::string* key = optional_string(entry, "key"))
                reads.push_back(*key);
        }
    }
}

// The key of a set or await payload; nullptr for other kinds.
const std::string* payload_key(const Element& element) noexcept {
    if (const auto* set = std::get_if<kind::Set>(&element.kind))
        return &set->key;
    if (const auto* await = std::get_if<kind::Await>(&element.kind))
        return &await->key;
    return nullptr;
}

// Only equal neighbours collapse and the order stays: a, a, b, a becomes a, b, a.
void drop_neighbour_duplicates(std::vector<std::string>& keys) {
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

// A contract of one required rule for `key`.
ValidationSchema required_key_schema(const std::string& key) {
    FieldRule rule;
    rule.key = key;
    rule.required = true;
    return ValidationSchema{{std::move(rule)}};
}

// The contract in the member `name`; none when absent or unreadable.
std::optional<ValidationSchema> read_contract(const JsonValue& item, std::string_view name) {
    const JsonValue* member = item.find(name);
    if (member == nullptr)
        return std::nullopt;
    return read_schema_json(*member);
}

} // namespace

const std::string* optional_string(const JsonValue& item, std::string_view name) noexcept {
    const JsonValue* member = item.find(name);
    return member != nullptr ? member->as_string() : nullptr;
}

Read<std::string> require_string(const JsonValue& item, std::string_view field,
                                 std::string_view kind, std::uint64_t index) {
    if (const std::string* text = optional_string(item, field))
        return *text;
    return std::unexpected(LoadError::missing_field(index, std::string(kind), std::string(field)));
}

Read<Element> read_json_element(const JsonValue& item, std::uint64_t index) {
    const std::string* kind = optional_string(item, "kind");
    if (kind == nullptr)
        return std::unexpected(LoadError::missing_field(index, "unknown", "kind"));

    const std::string* id = optional_string(item, "id");
    const std::string* title = optional_string(item, "title");
    const std::string* description = optional_string(item, "description");

    auto read = read_kind(item, *kind, index);
    if (!read)
        return read;
    // A reference into the result, so every change below lands in the value returned at the end.
    Element& element = *read;

    // This replaces whatever id the kind reader set. A set at index 3 without a string "id"
    // becomes "set-3". Title and description, by contrast, keep the kind reader's text unless the
    // item has its own.
    element.id = id != nullptr ? *id : fmt::format("{}-{}", *kind, index);
    if (title != nullptr)
        element.title = *title;
    if (description != nullptr)
        element.description = *description;
    element.docs = read_docs(item);

    const JsonValue* x = item.find("x");
    const JsonValue* y = item.find("y");
    // The position needs both coordinates as numbers; one alone leaves it as it was.
    if (x != nullptr && y != nullptr && x->is_number() && y->is_number())
        element.position =
            std::pair{static_cast<float>(*x->as_f64()), static_cast<float>(*y->as_f64())};

    // A present "targetKey" of any type hides "key".
    const JsonValue* written = item.find("targetKey");
    if (written == nullptr)
        written = item.find("key");
    const std::string* written_key = written != nullptr ? written->as_string() : nullptr;
    // Keys the kind reader recorded win over this one, but written_key is still used for the exit
    // contract below.
    if (written_key != nullptr && element.writes.empty())
        element.writes.push_back(*written_key);

    append_reads(item, element.reads);

    // Catches a set with "targetKey": 5 and "key": "a": the number hides "key", so written_key is
    // null and "a" comes from the payload. No exit contract is derived from it then.
    if (element.writes.empty()) {
        if (const std::string* key = payload_key(element))
            element.writes.push_back(*key);
    }
    drop_neighbour_duplicates(element.reads);
    drop_neighbour_duplicates(element.writes);

    // An unreadable contract counts as none, so the fallbacks below can still fill it.
    if (auto entry = read_contract(item, "entry"))
        element.entry = std::move(*entry);
    if (auto exit = read_contract(item, "exit"))
        element.exit = std::move(*exit);
    // With "sourceKey": "a" and "targetKey": "b" and no contracts set so far, the element requires
    // b on exit and a on entry. Keys from "fromKeys" or "from" add no entry rule.
    if (!element.exit && written_key != nullptr)
        element.exit = required_key_schema(*written_key);
    if (!element.entry) {
        if (const std::string* source = optional_string(item, "sourceKey"))
            element.entry = required_key_schema(*source);
    }

    // Done last because the whole finished element is moved through element_with_when and replaced
    // by its result.
    if (const JsonValue* when = item.find("applicable_when")) {
        auto condition = read_json_condition(*when, index);
        if (!condition)
            return std::unexpected(std::move(condition.error()));
        element = element_with_when(std::move(element), std::move(*condition));
    }
    return read;
}

} // namespace velk::jsonflow
