// The control kinds of a JSON flow (let, default, await, group, for-each,
// if; switch and repeat refused) and the indices of nested elements.

#include "flow_test_support.hpp"
#include "json_flow_test_support.hpp"
#include "velk/core/engine.hpp"
#include "velk/parser/json_flow.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velk {
namespace {

using test::error_text;
using test::json_flow_with;
using test::shared_members;

// One row of the table: a JSON fragment and the exact message the reader has to give for it. The
// unnamed namespace keeps this type apart from the Case in json_element_test.cpp, so the two
// definitions don't clash when both files are linked into one program.
struct Case {
    // Becomes the last part of the GoogleTest name through the lambda at the end of the table, so
    // it may hold only letters, digits and underscores and must be unique within the table.
    const char* name;
    std::string elements; // the text inside the "elements" brackets
    // Compared as a whole string, so the index, the kind in parentheses and the member name all
    // count, as does the German wording.
    std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup, which is why it sits in the same
// namespace as Case. Without it a failing test would show the parameter as raw bytes instead of
// its name.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// A valid element used as filler: it raises no error itself, so it can push the element under test
// to a higher index or stand as a good child before a bad one.
const std::string set_a = R"({"kind": "set", "key": "a", "value": 1})";

// Four sets in front put the element after them at index 4.
std::string after_four(const std::string& element) {
    // An index other than 0 matters for the nested cases. Under a parent at 0 a child's number
    // equals its bare position, so a missing factor of 1000 would go unnoticed; under a parent at
    // 4, child 1 has to come out as 4001.
    return set_a + "," + set_a + "," + set_a + "," + set_a + "," + element;
}

// --------------------------------------------------------------- failures

class ControlFailure : public ::testing::TestWithParam<Case> {};

// The reader gives a single error for a document, so a fragment with several mistakes shows which
// check runs first. Reordering the checks in the reader changes the expected texts here.
TEST_P(ControlFailure, IsRefusedWithItsText) {
    EXPECT_EQ(error_text(read_json_flow(json_flow_with(GetParam().elements))), GetParam().expected);
}

// Template for with(), which puts the offending type in place of the braces. The spelling is
// matched exactly: "Select" is refused although "select" is a known type. A type that is no string
// doesn't get here; it reads as a text input, as element 9 of every_kind shows.
const std::string unknown_type_message =
    "element 0: invalid value for 'type': unknown await input type '{}' (expected 'input', "
    "'text', 'ref', 'select', 'approval' or 'document')";
// Shared by four cases: options missing, empty, holding numbers only, or given as an object.
// Numbers are dropped before the check for emptiness, so [1, 2] counts as empty while ["rot", 1]
// would still leave one option.
const std::string options_message =
    "element 0: invalid value for 'options': select-await braucht ein nicht-leeres "
    "'options'-Array";
// Expected for the exact lower-case "graph" and only once the children have been read: a bad child
// is reported before it. The spelling "Graph" in every_kind doesn't trigger it and loads as a
// sequential group.
const std::string graph_message =
    "element 0: invalid value for 'groupKind': groupKind \"graph\" wird derzeit nicht "
    "unterstützt: der DAG-Evaluator ist nicht implementiert (die Kanten würden ignoriert). Der "
    "Flow wird abgelehnt, statt in falscher Reihenfolge ausgeführt zu werden.";

// Takes the text by value, so the shared message constants stay unchanged and can be filled again
// by the next case.
std::string with(std::string text, std::string_view value) {
    // Replaces the first pair of braces, two characters long. A text without the pair makes find
    // return npos, and replace then throws std::out_of_range, so each template passed in must
    // contain it.
    text.replace(text.find("{}"), 2, value);
    return text;
}

// For a source that is a string but no accepted form: "list:" with nothing after the colon, a
// capital "List:", or a leading blank. A missing or numeric source gives the missing-field message
// instead.
std::string invalid_source(std::string_view source) {
    return with("element 0: invalid value for 'source': invalid source '{}' (expected 'file', "
                "'dir' or 'list:<from>')",
                source);
}

// The refusal comes before the other members are looked at. The repeat case proves it: its body
// holds the unknown kind 'x' and its id is a number, yet this text is expected and neither of
// those is mentioned.
std::string refused(std::string_view kind) {
    return with("element 0: invalid value for 'kind': kind '{}' wird derzeit nicht unterstützt: "
                "der Body würde mit einer isolierten Registry ausgeführt — ein `await` im Body "
                "könnte nicht pausieren, ein Connector im Body wäre nicht erreichbar. Der Flow "
                "wird abgelehnt, statt teilweise falsch ausgeführt zu werden.",
                kind);
}

// Cases with two mistakes pin the order of the checks: an await without key reports the key
// although its type is bogus too. A child's index is the parent's index times 1000 plus its
// position, and the children of an else start at 500. Child 1 of a group at 4 is 4001; else child
// 1 of an if at 3 is 3 * 1000 + 500 + 1 = 3501. In nested_indices_multiply the group at 1 gives
// its if 1000, whose then child 2 becomes 1000002.
INSTANTIATE_TEST_SUITE_P(
    Control, ControlFailure,
    ::testing::Values(
        // let
        Case{"let_without_bindings", R"({"kind": "let"})",
             "element 0 (let): missing field 'bindings'"},
        Case{"let_with_array_bindings", R"({"kind": "let", "bindings": [["a", 1]]})",
             "element 0 (let): missing field 'bindings'"},
        // default
        Case{"default_without_key", R"({"kind": "default", "fallback": 1})",
             "element 0 (default): missing field 'key'"},
        Case{"default_key_before_fallback", R"({"kind": "default", "key": 1})",
             "element 0 (default): missing field 'key'"},
        Case{"default_without_fallback", R"({"kind": "default", "key": "a"})",
             "element 0 (default): missing field 'fallback'"},
        // await: key, request, then the type
        Case{"await_without_key", R"({"kind": "await", "type": "bogus"})",
             "element 0 (await): missing field 'key'"},
        Case{"await_without_request", R"({"kind": "await", "key": "k", "type": "bogus"})",
             "element 0 (await): missing field 'request'"},
        Case{"await_multiselect",
             R"({"kind": "await", "key": "k", "request": "?", "type": "multiselect"})",
             with(unknown_type_message, "multiselect")},
        Case{"await_capital_select",
             R"({"kind": "await", "key": "k", "request": "?", "type": "Select", "options": ["a"]})",
             with(unknown_type_message, "Select")},
        Case{"await_ref_without_source",
             R"({"kind": "await", "key": "k", "request": "?", "type": "ref"})",
             "element 0 (await): missing field 'source'"},
        Case{"await_ref_numeric_source",
             R"({"kind": "await", "key": "k", "request": "?", "type": "ref", "source": 1})",
             "element 0 (await): missing field 'source'"},
        Case{"await_ref_bare_list",
             R"({"kind": "await", "key": "k", "request": "?", "type": "ref", "source": "list:"})",
             invalid_source("list:")},
        Case{"await_ref_capital_list",
             R"({"kind": "await", "key": "k", "request": "?", "type": "ref",)"
             R"( "source": "List:docs"})",
             invalid_source("List:docs")},
        Case{"await_ref_untrimmed",
             R"({"kind": "await", "key": "k", "request": "?", "type": "ref", "source": " file"})",
             invalid_source(" file")},
        Case{"await_select_without_options",
             R"({"kind": "await", "key": "k", "request": "?", "type": "select"})", options_message},
        Case{
            "await_select_numbers_only",
            R"({"kind": "await", "key": "k", "request": "?", "type": "select", "options": [1, 2]})",
            options_message},
        Case{"await_select_empty",
             R"({"kind": "await", "key": "k", "request": "?", "type": "select", "options": []})",
             options_message},
        Case{"await_select_options_object",
             R"({"kind": "await", "key": "k", "request": "?", "type": "select",)"
             R"( "options": {"a": "a"}})",
             options_message},
        // group: elements, children, then groupKind
        Case{"group_without_elements", R"({"kind": "group", "groupKind": "graph"})",
             "element 0 (group): missing field 'elements'"},
        Case{"group_with_object_elements", R"({"kind": "group", "elements": {}})",
             "element 0 (group): missing field 'elements'"},
        Case{"group_empty", R"({"kind": "group", "elements": []})",
             "element 0: invalid value for 'elements': group muss mindestens 1 Element haben"},
        Case{"group_graph",
             R"({"kind": "group", "groupKind": "graph", "elements": [)" + set_a + "]}",
             graph_message},
        Case{"group_graph_child_error_first",
             R"({"kind": "group", "groupKind": "graph", "elements": [{"kind": "set"}]})",
             "element 0 (set): missing field 'key'"},
        Case{"group_second_child_without_kind",
             after_four(R"({"kind": "group", "elements": [)" + set_a + R"(, {"key": "a"}]})"),
             "element 4001 (unknown): missing field 'kind'"},
        Case{"group_third_child",
             after_four(R"({"kind": "group", "elements": [)" + set_a + "," + set_a +
                        R"(, {"kind": "let"}]})"),
             "element 4002 (let): missing field 'bindings'"},
        // for-each: sourceKey, itemKey, body
        Case{"for_each_without_source", R"({"kind": "for-each", "itemKey": "i", "body": []})",
             "element 0 (for-each): missing field 'sourceKey'"},
        Case{"for_each_without_item_key", R"({"kind": "for-each", "sourceKey": "xs"})",
             "element 0 (for-each): missing field 'itemKey'"},
        Case{"for_each_without_body", R"({"kind": "for-each", "sourceKey": "xs", "itemKey": "i"})",
             "element 0 (for-each): missing field 'body'"},
        Case{"for_each_with_object_body",
             R"({"kind": "for-each", "sourceKey": "xs", "itemKey": "i", "body": {}})",
             "element 0 (for-each): missing field 'body'"},
        Case{"for_each_body_child",
             set_a + R"(, {"kind": "for-each", "sourceKey": "xs", "itemKey": "i",
                           "body": [{"kind": "await", "key": "k"}]})",
             "element 1000 (await): missing field 'request'"},
        // if: condition, then, then-items, else-items
        Case{"if_without_condition", R"({"kind": "if", "then": "x"})",
             "element 0 (if): missing field 'condition'"},
        Case{"if_condition_before_then", R"({"kind": "if", "condition": {"op": "?"}})",
             "element 0: invalid value for 'op': unknown op '?'"},
        Case{"if_without_then", R"({"kind": "if", "condition": {"op": "or", "conditions": []}})",
             "element 0 (if): missing field 'then'"},
        Case{"if_with_string_then",
             R"({"kind": "if", "condition": {"op": "or", "conditions": []}, "then": "x"})",
             "element 0 (if): missing field 'then'"},
        Case{"if_then_before_else",
             R"({"kind": "if", "condition": {"op": "or", "conditions": []},
                 "then": [{"kind": "x"}], "else": [{"kind": "y"}]})",
             "element 0: unknown kind 'x'"},
        Case{"if_else_child_index",
             set_a + "," + set_a + "," + set_a + R"(, {"kind": "if",
                 "condition": {"op": "or", "conditions": []}, "then": [)" +
                 set_a + R"(], "else": [)" + set_a + R"(, {"kind": "default", "key": "d"}]})",
             "element 3501 (default): missing field 'fallback'"},
        Case{"nested_indices_multiply",
             set_a + R"(, {"kind": "group", "elements": [{"kind": "if",
                 "condition": {"op": "and", "conditions": []},
                 "then": [)" +
                 set_a + "," + set_a + R"(, {"kind": "set", "key": "k"}]}]})",
             "element 1000002 (set): missing field 'value'"},
        Case{"nested_no_op_is_unknown",
             set_a + R"(, {"kind": "group", "elements": [{"kind": "no-op", "title": "M"}]})",
             "element 1000: unknown kind 'no-op'"},
        // switch and repeat, whatever else they hold
        Case{"switch", R"({"kind": "switch"})", refused("switch")},
        Case{"repeat", R"({"kind": "repeat", "body": [{"kind": "x"}], "id": 5})",
             refused("repeat")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------- a flow of every kind

std::string payload_text(const Element& element) {
    std::string text;
    // The generic lambda is instantiated once for each payload type of the variant. The tests on
    // Kind have to be if constexpr, because a plain if would compile member accesses such as
    // payload.request for payloads that lack them.
    std::visit(
        [&](const auto& payload) {
            using Kind = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Kind, kind::Await>) {
                // Prints the input as the reader resolved it, not as the JSON wrote it: type
                // "approval" shows up as a select with Ja and Nein, and "document" as a ref to a
                // file.
                text = "await " + payload.key + " \"" + payload.request + "\" " +
                       test::outline_detail::input_text(payload.input);
            } else if constexpr (std::is_same_v<Kind, kind::If>) {
                text = "if " + test::describe(payload.condition);
            } else if constexpr (std::is_same_v<Kind, kind::ForEach>) {
                text = "for-each " + payload.source_key + " as " + payload.item_key;
            } else if constexpr (std::is_same_v<Kind, kind::Group>) {
                // Id and title are held in the group's body as well as in the element.
                // shared_members prints the element's pair and this line the body's, so the
                // outline reveals it when the two drift apart.
                text =
                    "group " + payload.body.id + " \"" + payload.body.title + "\"" +
                    (payload.body.group_kind == GroupKind::Sequential ? " sequential" : " graph");
            } else if constexpr (std::is_same_v<Kind, kind::Set>) {
                text = "set " + payload.key + " = " + diagnostic_text(payload.value);
            } else if constexpr (std::is_same_v<Kind, kind::Step>) {
                // Both let and default arrive as a Step, so the outline can't show their bindings
                // or fallback. The tests further down check those by running the elements.
                text = "step";
            } else {
                // Keeps the function compiling for further payload types. Such an element would
                // show up as a plain mismatch in the expected outline.
                text = "other";
            }
        },
        element.kind);
    return text;
}

// Walks the tree depth first in document order and appends one line per element to out, which the
// recursive calls share.
void outline_into(const std::vector<Element>& elements, const std::string& indent,
                  std::string& out) {
    for (const Element& element : elements) {
        out += indent + shared_members(element) + " :: " + payload_text(element) + "\n";
        const std::string deeper = indent + "  ";
        // Both branch pointers are dereferenced without a check, so the reader must set them even
        // for an empty branch. The last if of every_kind covers this: its then is [] and its else
        // is a string.
        if (const auto* branch = std::get_if<kind::If>(&element.kind)) {
            outline_into(*branch->then_branch, deeper, out);
            // Written for each if, also when a branch is empty, and at the indent of the if
            // itself. This way a child that lands in the wrong branch changes the outline.
            out += indent + "else\n";
            outline_into(*branch->else_branch, deeper, out);
        } else if (const auto* loop = std::get_if<kind::ForEach>(&element.kind)) {
            outline_into(*loop->body, deeper, out);
        } else if (const auto* group = std::get_if<kind::Group>(&element.kind)) {
            outline_into(group->body.elements, deeper, out);
        }
    }
}

// One document with the lenient paths of the reader mixed in. The no-op at index 2 yields no
// element but still uses up its number, so the next await is await-3. Approval ignores the given
// options, select drops the 1 but keeps the second "rot", and a numeric type reads as text. Where
// a group has no title its name serves; a title that is no string, such as 3, hides the name and
// leaves the id as title.
const char* const every_kind = R"({
  "id": "kinds", "version": "2",
  "elements": [
    {"kind": "let", "bindings": {"b": 2, "a": 1}, "x": 0, "y": 0},
    {"kind": "default", "key": "lang", "fallback": "de", "title": "Sprache"},
    {"kind": "no-op", "title": "Eingaben"},
    {"kind": "await", "key": "name", "request": "Name?", "description": "Wer?"},
    {"kind": "await", "id": "pick", "key": "color", "request": "Farbe?", "type": "select",
     "options": ["rot", 1, "blau", "rot"]},
    {"kind": "await", "key": "ok", "request": "Freigeben?", "type": "approval",
     "options": ["vielleicht"]},
    {"kind": "await", "key": "doc", "request": "Dokument?", "type": "document"},
    {"kind": "await", "key": "entry", "request": "Eintrag?", "type": "ref", "source": "list:docs"},
    {"kind": "await", "key": "dir", "request": "Ordner?", "type": "ref", "source": "dir",
     "targetKey": "chosen"},
    {"kind": "await", "key": "t", "request": "Text?", "type": 5},
    {"kind": "group", "name": "Verarbeitung", "description": "Schritte", "groupKind": "Graph",
     "x": 1.5, "y": -2,
     "elements": [
       {"kind": "for-each", "sourceKey": "items", "itemKey": "item",
        "body": [{"kind": "set", "key": "last", "value": "$item"}]},
       {"kind": "for-each", "id": "empty-loop", "sourceKey": "none", "itemKey": "i", "body": []},
       {"kind": "if",
        "condition": {"op": ">", "left": {"key": "count"}, "right": {"value": 2}},
        "applicable_when": {"op": "in", "left": {"value": "x"}, "right": {"key": "tags"}},
        "then": [{"kind": "set", "key": "size", "value": "gross"}],
        "else": [{"kind": "set", "key": "size", "value": "klein"},
                 {"kind": "group", "title": 3, "name": "Name", "elements": [
                    {"kind": "default", "key": "z", "fallback": null}]}],
        "fromKeys": ["count", "count", "tags"]}
     ]},
    {"kind": "group", "id": "g2", "elements": [{"kind": "if",
        "condition": {"op": "or", "conditions": []}, "then": [], "else": "none"}]}
  ]
})";

TEST(EveryControlKind, LoadsWithItsMembers) {
    const auto flow = read_json_flow(every_kind);
    // Must be an ASSERT: the lines below dereference flow, which holds no document after an error.
    ASSERT_TRUE(flow) << error_text(flow);
    std::string out;
    outline_into(flow->elements, "", out);
    // The generated ids show the index rule over several levels: the group at 10 has its if at 10
    // * 1000 + 2 = 10002, the else children of that start at 10002500, and the default inside the
    // second of them is 10002501 * 1000 = 10002501000. That number no longer fits in 32 bits, so a
    // narrower index type would break this test. "count", repeated side by side in fromKeys, is
    // read once, and fromKeys gives no entry contract, unlike sourceKey of the loops.
    EXPECT_EQ(out,
              "let-0 | let |  | reads [] | writes [] | entry - | exit - | at (0, 0) :: step\n"
              "default-1 | Sprache |  | reads [] | writes [lang] | entry - | exit {lang!} :: step\n"
              "await-3 |  | Wer? | reads [] | writes [name] | entry - | exit {name!} :: await "
              "name \"Name?\" text\n"
              "pick |  |  | reads [] | writes [color] | entry - | exit {color!} :: await color "
              "\"Farbe?\" select [rot=rot, blau=blau, rot=rot]\n"
              "await-5 |  |  | reads [] | writes [ok] | entry - | exit {ok!} :: await ok "
              "\"Freigeben?\" select [Ja=Ja, Nein=Nein]\n"
              "await-6 |  |  | reads [] | writes [doc] | entry - | exit {doc!} :: await doc "
              "\"Dokument?\" ref file\n"
              "await-7 |  |  | reads [] | writes [entry] | entry - | exit {entry!} :: await entry "
              "\"Eintrag?\" ref list:docs\n"
              "await-8 |  |  | reads [] | writes [chosen] | entry - | exit {chosen!} :: await dir "
              "\"Ordner?\" ref dir\n"
              "await-9 |  |  | reads [] | writes [t] | entry - | exit {t!} :: await t \"Text?\" "
              "text\n"
              "group-10 | Verarbeitung | Schritte | reads [] | writes [] | entry - | exit - | at "
              "(1.5, -2) :: group group-10 \"Verarbeitung\" sequential\n"
              "  for-each-10000 |  |  | reads [items] | writes [] | entry {items!} | exit - :: "
              "for-each items as item\n"
              "    set-10000000 |  |  | reads [] | writes [last] | entry - | exit {last!} :: set "
              "last = String(\"$item\")\n"
              "  empty-loop |  |  | reads [none] | writes [] | entry {none!} | exit - :: for-each "
              "none as i\n"
              "  if-10002 |  |  | reads [count, tags] | writes [] | entry - | exit - | when "
              "String(\"x\") in key(tags) :: if key(count) > Int(2)\n"
              "    set-10002000 |  |  | reads [] | writes [size] | entry - | exit {size!} :: set "
              "size = String(\"gross\")\n"
              "  else\n"
              "    set-10002500 |  |  | reads [] | writes [size] | entry - | exit {size!} :: set "
              "size = String(\"klein\")\n"
              "    group-10002501 | group-10002501 |  | reads [] | writes [] | entry - | exit - "
              ":: group group-10002501 \"group-10002501\" sequential\n"
              "      default-10002501000 | default |  | reads [] | writes [z] | entry - | exit "
              "{z!} :: step\n"
              "g2 | g2 |  | reads [] | writes [] | entry - | exit - :: group g2 \"g2\" "
              "sequential\n"
              "  if-11000 |  |  | reads [] | writes [] | entry - | exit - :: if or[]\n"
              "  else\n");
}

// ------------------------------------------------------- behaviour at run

VelkValue run_elements(const std::vector<Element>& elements, VelkValue context) {
    // Runs the elements one after the other, feeding the context each one returns into the next,
    // so later elements see what earlier ones wrote.
    NoopObserver observer;
    for (const Element& element : elements) {
        ElementResult result = execute_element_default_env(element, std::move(context), observer);
        // An ASSERT can't be used in a function that returns a value, so the check is repeated as
        // a plain if to leave before the null pointer is dereferenced.
        EXPECT_NE(result.done(), nullptr) << element.id;
        if (result.done() == nullptr)
            return VelkValue::null();
        // The context was moved into the call above and is empty of meaning until this assignment
        // puts the resulting one back for the next round.
        context = std::move(result.done()->context);
    }
    return context;
}

// Covers two rules with one object: the names are sorted before writing, and the repeated "a"
// keeps its last value, 2.
TEST(Let, BindsInNameOrderWithTheLastOfARepeatedName) {
    // In name order "b" comes before "b.c", so "b.c" writes into the Dict
    // that "b" wrote; in file order "b" would replace it.
    const auto flow = read_json_flow(json_flow_with(
        R"({"kind": "let", "bindings": {"b.c": 1, "b": {"x": 0}, "a": 1, "a": 2}})"));
    ASSERT_TRUE(flow) << error_text(flow);
    const VelkValue context = run_elements(flow->elements, new_dict_value());
    EXPECT_EQ(test::at_path(context, "a"), "Int(2)");
    EXPECT_EQ(test::at_path(context, "b"), "Dict({\"c\": Int(1), \"x\": Int(0)})");
}

// An empty object is a valid list of bindings, in contrast to a missing member or an array, which
// the failure table above expects to be refused.
TEST(Let, EmptyBindingsWriteNothing) {
    const auto flow = read_json_flow(json_flow_with(R"({"kind": "let", "bindings": {}})"));
    ASSERT_TRUE(flow) << error_text(flow);
    EXPECT_EQ(diagnostic_text(run_elements(flow->elements, new_dict_value())), "Dict({})");
}

// Null counts at both stages: the reader accepts it as a present fallback instead of reporting a
// missing field, and at run a key that holds Null still counts as unset.
TEST(Default, NullFallbackIsAValue) {
    const auto flow = read_json_flow(json_flow_with(
        R"({"kind": "default", "key": "a", "fallback": null},
           {"kind": "default", "key": "b", "fallback": [1]},
           {"kind": "default", "key": "a", "fallback": 5})"));
    ASSERT_TRUE(flow) << error_text(flow);
    const VelkValue context = run_elements(flow->elements, new_dict_value());
    // "a" held Null after the first default, so the third one wrote.
    EXPECT_EQ(test::at_path(context, "a"), "Int(5)");
    // The array arrives unchanged as the value of "b", which had no value before.
    EXPECT_EQ(test::at_path(context, "b"), "Array([Int(1)])");
}

// Copying an element copies the pointers to its branches, not the lists behind them. Code that
// changed a list through one copy would change it for the other too.
TEST(Branches, ShareTheirLists) {
    const auto flow = read_json_flow(json_flow_with(
        R"({"kind": "if", "condition": {"op": "==", "left": {"key": "a"}, "right": {"value": 1}},
            "then": [{"kind": "set", "key": "r", "value": "ja"}],
            "else": [{"kind": "set", "key": "r", "value": "nein"}]})"));
    ASSERT_TRUE(flow) << error_text(flow);
    const Element copy = flow->elements[0];
    // Compares addresses, not contents: a deep copy would hold equal elements and still fail here.
    EXPECT_EQ(std::get<kind::If>(copy.kind).then_branch.get(),
              std::get<kind::If>(flow->elements[0].kind).then_branch.get());

    // With a = 1 the condition holds and the then branch writes "ja". The second run starts from
    // an empty Dict, where the missing "a" doesn't equal 1, so the else branch writes "nein" and
    // no error arises. Both runs use the same flow.
    VelkValue one = set_path(new_dict_value(), "a", VelkValue::integer(1));
    EXPECT_EQ(test::at_path(run_elements(flow->elements, std::move(one)), "r"), "String(\"ja\")");
    EXPECT_EQ(test::at_path(run_elements(flow->elements, new_dict_value()), "r"),
              "String(\"nein\")");
}

} // namespace
} // namespace velk
