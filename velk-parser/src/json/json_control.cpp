// The control kinds of a JSON flow: let, default, await, group, for-each, if,
// and the refusal of switch and repeat. Children of group, for-each and if
// are read with indices derived from the parent's: p * 1000 + j, and
// p * 1000 + 500 + j in an else branch (plain unsigned arithmetic).

#include "json/json_control.hpp"

#include "velk/core/steps/rule_steps.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace velk::jsonflow {

namespace {

using json::JsonArray;

// Turns the control elements of a JSON flow into Elements. read_control_kind picks the reader by
// the kind word. The readers of group, for-each and if hand their arrays to read_children, which
// sends every item back through read_json_element, so a child may be of whatever kind that reader
// accepts. The first failure ends the read and is passed up as it is. The index handed down serves
// the errors, the numbering of children and the default id of a group.
constexpr std::uint64_t child_stride = 1000;
// An `if` at index 2 numbers its then children 2000, 2001 and so on, its else children 2500, 2501
// and so on. Each level multiplies by 1000: below a parent at 1 the sixth level starts at 10^18,
// and the seventh no longer fits 64 bits and wraps round, which is defined for unsigned numbers.
constexpr std::uint64_t else_offset = 500;

LoadError missing(std::uint64_t index, std::string_view kind, std::string_view field) {
    return LoadError::missing_field(index, std::string(kind), std::string(field));
}

// The array member `name`, or nullptr when absent or of another type.
const JsonArray* array_member(const JsonValue& item, std::string_view name) noexcept {
    // An empty array is not null; a caller that refuses one has to test for it, as read_group
    // does.
    const JsonValue* member = item.find(name);
    return member != nullptr ? member->as_array() : nullptr;
}

// The children of `items`, the first at index `first`.
Read<std::vector<Element>> read_children(const JsonArray& items, std::uint64_t first) {
    std::vector<Element> children;
    children.reserve(items.size());
    std::uint64_t index = first;
    for (const JsonValue& item : items) {
        // The child gets the current number and the counter moves on, so numbers follow the order
        // of the list. A failed child ends the loop, and the children read before it are dropped.
        auto child = read_json_element(item, index++);
        if (!child)
            return std::unexpected(std::move(child.error()));
        children.push_back(std::move(*child));
    }
    return children;
}

Read<Element> read_let(const JsonValue& item, std::uint64_t index) {
    const JsonValue* member = item.find("bindings");
    const json::JsonObject* bindings = member != nullptr ? member->as_object() : nullptr;
    // An absent `bindings` and one that is no object give the same error. An empty object passes
    // and makes a let without pairs.
    if (bindings == nullptr)
        return std::unexpected(missing(index, "let", "bindings"));
    // The object holds its members in ascending byte order of their names.
    std::vector<std::pair<std::string, VelkValue>> pairs;
    // The order in which the document writes the bindings is lost by this: `{"b": 1, "a": 2}`
    // reaches new_let_element as a, then b.
    pairs.reserve(bindings->size());
    for (const json::JsonMember& binding : *bindings)
        pairs.emplace_back(binding.name, json_to_value(binding.value));
    return new_let_element(std::move(pairs));
}

Read<Element> read_default(const JsonValue& item, std::uint64_t index) {
    auto key = require_string(item, "key", "default", index);
    if (!key)
        return std::unexpected(std::move(key.error()));
    const JsonValue* fallback = item.find("fallback");
    // The test is for presence alone; the type of the fallback is not restricted, as json_to_value
    // takes the value whatever it is.
    if (fallback == nullptr)
        return std::unexpected(missing(index, "default", "fallback"));
    return new_default_step(*key, json_to_value(*fallback));
}

Read<RefSource> read_ref_source(const JsonValue& item, std::uint64_t index) {
    auto source = require_string(item, "source", "await", index);
    if (!source)
        return std::unexpected(std::move(source.error()));
    if (*source == "file")
        return ref_source::File{};
    if (*source == "dir")
        return ref_source::Dir{};
    constexpr std::string_view list_prefix = "list:";
    // The size test asks for at least one character after the prefix: `list:files` gives a List
    // with `files`, while a bare `list:` falls through to the error.
    if (source->size() > list_prefix.size() && source->starts_with(list_prefix))
        return ref_source::List{source->substr(list_prefix.size())};
    return std::unexpected(LoadError::invalid_value(
        index, "source",
        fmt::format("invalid source '{}' (expected 'file', 'dir' or 'list:<from>')", *source)));
}

Read<AwaitInput> read_select_options(const JsonValue& item, std::uint64_t index) {
    std::vector<ChoiceOption> options;
    if (const JsonArray* items = array_member(item, "options")) {
        for (const JsonValue& option : *items) {
            // An option that option_from_json cannot read is left out without an error, and it
            // reads strings only: `["a", 3, "b"]` gives the options a and b.
            if (auto read = option_from_json(option))
                options.push_back(std::move(*read));
        }
    }
    // Reached with nothing in hand when `options` is absent, is no array, is empty or holds no
    // string, so all four cases share this error.
    if (options.empty())
        return std::unexpected(LoadError::invalid_value(
            index, "options", "select-await braucht ein nicht-leeres 'options'-Array"));
    return await_input::Select{std::move(options)};
}

Read<AwaitInput> read_await_input(const JsonValue& item, std::uint64_t index) {
    const std::string* type = optional_string(item, "type");
    // Without a type word the await asks for text, just as with `input` or `text`.
    if (type == nullptr || *type == "input" || *type == "text")
        return await_input::Text{};
    if (*type == "ref") {
        auto source = read_ref_source(item, index);
        if (!source)
            return std::unexpected(std::move(source.error()));
        return await_input::Ref{std::move(*source)};
    }
    if (*type == "select")
        return read_select_options(item, index);
    // A select with two fixed choices in this order; an `options` member of the item is not looked
    // at.
    if (*type == "approval")
        return await_input::Select{{new_choice_option("Ja"), new_choice_option("Nein")}};
    // Gives the same input as type `ref` with the source `file`, but reads no `source` member, so
    // none is required.
    if (*type == "document")
        return await_input::Ref{ref_source::File{}};
    return std::unexpected(LoadError::invalid_value(
        index, "type",
        fmt::format("unknown await input type '{}' (expected 'input', 'text', 'ref', 'select', "
                    "'approval' or 'document')",
                    *type)));
}

Read<Element> read_await(const JsonValue& item, std::uint64_t index) {
    auto key = require_string(item, "key", "await", index);
    if (!key)
        return std::unexpected(std::move(key.error()));
    auto request = require_string(item, "request", "await", index);
    if (!request)
        return std::unexpected(std::move(request.error()));
    auto input = read_await_input(item, index);
    if (!input)
        return std::unexpected(std::move(input.error()));
    // The members are filled by position, input first, then key and request, which is not the
    // order in which they were read above.
    return new_element("await",
                       kind::Await{std::move(*input), std::move(*key), std::move(*request)});
}

Read<Element> read_group(const JsonValue& item, std::uint64_t index) {
    const JsonArray* items = array_member(item, "elements");
    if (items == nullptr)
        return std::unexpected(missing(index, "group", "elements"));
    // Only group refuses an empty list; the body of a for-each and the branches of an if may be
    // empty.
    if (items->empty())
        return std::unexpected(
            LoadError::invalid_value(index, "elements", "group muss mindestens 1 Element haben"));
    auto children = read_children(*items, index * child_stride);
    if (!children)
        return std::unexpected(std::move(children.error()));

    const std::string* id_member = optional_string(item, "id");
    // The default id comes from the derived index: the second child of an element at 3 has index
    // 3001 and, as a group without an id, becomes `group-3001`.
    std::string id = id_member != nullptr ? *id_member : fmt::format("group-{}", index);
    // Of "title" and "name" the first present decides; a non-string names
    // the group by its id.
    const JsonValue* name_member = item.find("title");
    // `name` is looked up only when `title` is absent, so a title of 7 beside the name `A` still
    // leaves the group named by its id.
    if (name_member == nullptr)
        name_member = item.find("name");
    // `id` is copied here and moved away in the return below, so the name has to be settled before
    // that.
    std::string name = name_member != nullptr && name_member->as_string() != nullptr
                           ? *name_member->as_string()
                           : id;

    // This test comes after the children are read, so a faulty child is reported ahead of the
    // refused group kind. Only the exact word `graph` is refused; another value passes and is not
    // kept in the element.
    if (const std::string* group_kind = optional_string(item, "groupKind");
        group_kind != nullptr && *group_kind == "graph")
        return std::unexpected(LoadError::invalid_value(
            index, "groupKind",
            "groupKind \"graph\" wird derzeit nicht unterstützt: der DAG-Evaluator ist nicht "
            "implementiert (die Kanten würden ignoriert). Der Flow wird abgelehnt, statt in "
            "falscher Reihenfolge ausgeführt zu werden."));

    const std::string* description_member = optional_string(item, "description");
    std::string description = description_member != nullptr ? *description_member : std::string();
    return new_group_element(std::move(*children), std::move(id), std::move(name),
                             std::move(description));
}

Read<Element> read_for_each(const JsonValue& item, std::uint64_t index) {
    auto source = require_string(item, "sourceKey", "for-each", index);
    if (!source)
        return std::unexpected(std::move(source.error()));
    auto item_key = require_string(item, "itemKey", "for-each", index);
    if (!item_key)
        return std::unexpected(std::move(item_key.error()));
    // Both keys are checked before the body, so a for-each that lacks a key is refused before its
    // children are read.
    const JsonArray* body = array_member(item, "body");
    if (body == nullptr)
        return std::unexpected(missing(index, "for-each", "body"));
    auto children = read_children(*body, index * child_stride);
    if (!children)
        return std::unexpected(std::move(children.error()));
    return new_element("for-each", kind::ForEach{std::move(*source), std::move(*item_key),
                                                 make_element_list(std::move(*children))});
}

Read<Element> read_if(const JsonValue& item, std::uint64_t index) {
    const JsonValue* condition_member = item.find("condition");
    if (condition_member == nullptr)
        return std::unexpected(missing(index, "if", "condition"));
    // The condition is read with the index of the `if` itself, while the elements of the branches
    // get derived ones.
    auto condition = read_json_condition(*condition_member, index);
    if (!condition)
        return std::unexpected(std::move(condition.error()));
    const JsonArray* then_items = array_member(item, "then");
    if (then_items == nullptr)
        return std::unexpected(missing(index, "if", "then"));

    auto then_branch = read_children(*then_items, index * child_stride);
    if (!then_branch)
        return std::unexpected(std::move(then_branch.error()));
    std::vector<Element> else_branch;
    // An absent `else` and one that is no array both leave the branch empty, with the same result
    // as `"else": []`. `then` differs: it has to be an array, though it may be empty.
    if (const JsonArray* else_items = array_member(item, "else")) {
        // The offset is added after the multiplication: for an `if` at 2001 the first else child
        // gets 2001 * 1000 + 500 = 2001500.
        auto read = read_children(*else_items, index * child_stride + else_offset);
        if (!read)
            return std::unexpected(std::move(read.error()));
        else_branch = std::move(*read);
    }
    return new_element("if",
                       kind::If{std::move(*condition), make_element_list(std::move(*then_branch)),
                                make_element_list(std::move(else_branch))});
}

// Builds the error only; the caller wraps it in std::unexpected. Nothing of the body is read, so
// faults inside it are not reported.
LoadError refused_kind(std::string_view kind, std::uint64_t index) {
    return LoadError::invalid_value(
        index, "kind",
        fmt::format("kind '{}' wird derzeit nicht unterstützt: der Body würde mit einer "
                    "isolierten Registry ausgeführt — ein `await` im Body könnte nicht pausieren, "
                    "ein Connector im Body wäre nicht erreichbar. Der Flow wird abgelehnt, statt "
                    "teilweise falsch ausgeführt zu werden.",
                    kind));
}

} // namespace

// The result has two layers: the optional tells whether the kind belongs here, the Read inside it
// whether reading succeeded. A failed read is therefore an optional with a value, and a caller has
// to test the outer layer first. Kind words are compared exactly, letter case included.
std::optional<Read<Element>> read_control_kind(const JsonValue& item, std::string_view kind,
                                               std::uint64_t index) {
    if (kind == "let")
        return read_let(item, index);
    if (kind == "default")
        return read_default(item, index);
    if (kind == "await")
        return read_await(item, index);
    if (kind == "group")
        return read_group(item, index);
    if (kind == "for-each")
        return read_for_each(item, index);
    if (kind == "if")
        return read_if(item, index);
    // These two kinds return an error rather than nullopt, since nullopt would say that the kind
    // is not one of those decided here.
    if (kind == "switch" || kind == "repeat")
        return std::unexpected(refused_kind(kind, index));
    return std::nullopt;
}

} // namespace velk::jsonflow
