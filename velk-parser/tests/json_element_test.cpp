// One element of a JSON flow: the kind dispatch, the set kind and the members
// shared by every kind, read through whole documents.

#include "json_flow_test_support.hpp"
#include "velk/parser/json_flow.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velk {
namespace {

using test::error_text;
using test::json_flow_with;
using test::shared_members;

// One row for three test suites. What expected holds depends on the suite: an error message, the
// line of shared members, or the payload of a set.
struct Case {
    // Used as the test name by the lambdas below, so it is limited to letters, digits and
    // underscores and must differ from the other names of its table.
    const char* name;
    std::string elements; // the text inside the "elements" brackets
    std::string expected;
};

// Lets GoogleTest print a parameter by its name. It has to stay in the namespace of Case to be
// found.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// --------------------------------------------------------------- failures

class ElementFailure : public ::testing::TestWithParam<Case> {};

// The whole message is compared, and since one error is given per document, a row with two
// mistakes also fixes the order of the checks.
TEST_P(ElementFailure, IsRefusedWithItsText) {
    EXPECT_EQ(error_text(read_json_flow(json_flow_with(GetParam().elements))), GetParam().expected);
}

// The smallest valid set. It serves as a case of its own and as filler that moves the element
// under test to a higher index.
const std::string set_a = R"({"kind": "set", "key": "a", "value": 1})";

// An item without a readable kind, be it a string, a number or an object with a numeric kind, is
// named "unknown" and reports the missing kind. The members of the kind are read before
// applicable_when, so a missing value wins over a bad op. A null applicable_when isn't treated as
// absent but read as a condition without op. Errors in a condition carry the index of the element
// that owns it: child 1 of the group at 2 gives 2 * 1000 + 1 = 2001. An empty mode is refused.
INSTANTIATE_TEST_SUITE_P(
    Elements, ElementFailure,
    ::testing::Values(
        Case{"string_item", R"("set")", "element 0 (unknown): missing field 'kind'"},
        Case{"number_item", set_a + ", 5", "element 1 (unknown): missing field 'kind'"},
        Case{"numeric_kind", R"({"kind": 5, "key": "a", "value": 1})",
             "element 0 (unknown): missing field 'kind'"},
        Case{"capital_kind", R"({"kind": "Set", "key": "a", "value": 1})",
             "element 0: unknown kind 'Set'"},
        Case{"unknown_kind", set_a + R"(, {"kind": "loop"})", "element 1: unknown kind 'loop'"},
        // set: key, then value, then mode.
        Case{"set_without_key", R"({"kind": "set", "value": 1})",
             "element 0 (set): missing field 'key'"},
        Case{"set_with_numeric_key", R"({"kind": "set", "key": 3, "value": 1})",
             "element 0 (set): missing field 'key'"},
        Case{"set_key_before_value", R"({"kind": "set", "mode": "x"})",
             "element 0 (set): missing field 'key'"},
        Case{"set_without_value", R"({"kind": "set", "key": "a", "mode": "x"})",
             "element 0 (set): missing field 'value'"},
        Case{"set_mode_in_capitals", R"({"kind": "set", "key": "a", "value": 1, "mode": "APPEND"})",
             "element 0: invalid value for 'mode': unknown set mode 'APPEND'"},
        // applicable_when: any present value is read as a condition.
        Case{"when_null", R"({"kind": "set", "key": "a", "value": 1, "applicable_when": null})",
             "element 0 (condition): missing field 'op'"},
        Case{"when_unknown_op", set_a + R"(, {"kind": "set", "key": "b", "value": 1,
                           "applicable_when": {"op": "=~"}})",
             "element 1: invalid value for 'op': unknown op '=~'"},
        Case{"kind_error_before_when",
             R"({"kind": "set", "key": "a", "applicable_when": {"op": "=~"}})",
             "element 0 (set): missing field 'value'"},
        Case{"nested_when_names_the_child",
             set_a + "," + set_a + R"(, {"kind": "group", "elements": [)" + set_a +
                 R"(, {"kind": "set", "key": "b", "value": 1, "applicable_when":
                       {"op": "and", "conditions": [{"op": "==", "right": {"value": 1}}]}}]})",
             "element 2001 (condition): missing field 'left'"},
        // An unreadable contract is no error, whatever else is wrong.
        Case{"bad_contracts_then_bad_mode",
             R"({"kind": "set", "key": "a", "value": 1, "entry": 5, "exit": {"fields": 1},
                 "mode": ""})",
             "element 0: invalid value for 'mode': unknown set mode ''"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- shared members

// The shared members of the single element of a document.
std::string read_one(const std::string& element) {
    // Failures are returned as text rather than asserted, so a broken case shows the reader's
    // message next to the expected line.
    const auto flow = read_json_flow(json_flow_with(element));
    if (!flow)
        return "error: " + flow.error().message();
    // Guards the access to element 0 and also catches a fragment that yields more than one
    // element.
    if (flow->elements.size() != 1)
        return "not one element";
    return shared_members(flow->elements[0]);
}

// Separate from ElementFailure although both take a Case, because TEST_P ties its test body to the
// fixture and each table belongs to one fixture.
class SharedMembers : public ::testing::TestWithParam<Case> {};

TEST_P(SharedMembers, AreApplied) {
    EXPECT_EQ(read_one(GetParam().elements), GetParam().expected);
}

// In the contracts "!" marks a required field and "-" a missing contract, while {} is one without
// fields. Reads are gathered as sourceKey, fromKeys, from, whatever the order in the JSON, and a
// key equal to the one just before it is dropped: a, then a, b, 7, a gives [a, b, a], the 7 being
// skipped. A readable contract in the JSON replaces the generated one, even when empty. Generated
// ones come from sourceKey for entry and from the written key for exit. A position needs both x
// and y as numbers.
INSTANTIATE_TEST_SUITE_P(
    Elements, SharedMembers,
    ::testing::Values(
        Case{"plain_set", set_a, "set-0 |  |  | reads [] | writes [a] | entry - | exit {a!}"},
        Case{"id_title_description",
             R"({"kind": "set", "key": "a", "value": 1, "id": "s1", "title": "Setzen",
                 "description": "Beschreibung"})",
             "s1 | Setzen | Beschreibung | reads [] | writes [a] | entry - | exit {a!}"},
        Case{"non_string_texts_count_as_absent",
             R"({"kind": "set", "key": "a", "value": 1, "id": 5, "title": 3, "description": []})",
             "set-0 |  |  | reads [] | writes [a] | entry - | exit {a!}"},
        Case{"await_id_from_kind_and_index",
             R"({"kind": "await", "key": "k", "request": "Frage?"})",
             "await-0 |  |  | reads [] | writes [k] | entry - | exit {k!}"},
        Case{"position", R"({"kind": "set", "key": "a", "value": 1, "x": 10, "y": 20.5})",
             "set-0 |  |  | reads [] | writes [a] | entry - | exit {a!} | at (10, 20.5)"},
        Case{"negative_position", R"({"kind": "set", "key": "a", "value": 1, "x": -3, "y": 1e2})",
             "set-0 |  |  | reads [] | writes [a] | entry - | exit {a!} | at (-3, 100)"},
        Case{"x_alone_gives_no_position", R"({"kind": "set", "key": "a", "value": 1, "x": 10})",
             "set-0 |  |  | reads [] | writes [a] | entry - | exit {a!}"},
        Case{"string_x_gives_no_position",
             R"({"kind": "set", "key": "a", "value": 1, "x": "10", "y": 2})",
             "set-0 |  |  | reads [] | writes [a] | entry - | exit {a!}"},
        Case{"target_key_before_key",
             R"({"kind": "set", "key": "k", "value": 1, "targetKey": "out"})",
             "set-0 |  |  | reads [] | writes [out] | entry - | exit {out!}"},
        // A present targetKey that is no string hides "key": the set still
        // writes its own key but gets no generated exit contract.
        Case{"null_target_key_hides_key",
             R"({"kind": "set", "key": "k", "value": 1, "targetKey": null})",
             "set-0 |  |  | reads [] | writes [k] | entry - | exit -"},
        Case{"reads_keep_distant_duplicates",
             R"({"kind": "set", "key": "k", "value": 1, "sourceKey": "a",
                 "fromKeys": ["a", "b", 7, "a"]})",
             "set-0 |  |  | reads [a, b, a] | writes [k] | entry {a!} | exit {k!}"},
        Case{"reads_from_objects",
             R"({"kind": "set", "key": "k", "value": 1,
                 "from": [{"key": "x"}, {"key": "x"}, 5, {"key": 1}, {"as": "y"}, {"key": "y"}]})",
             "set-0 |  |  | reads [x, y] | writes [k] | entry - | exit {k!}"},
        Case{"reads_in_member_order",
             R"({"kind": "set", "key": "k", "value": 1, "from": [{"key": "c"}],
                 "fromKeys": ["b"], "sourceKey": "a"})",
             "set-0 |  |  | reads [a, b, c] | writes [k] | entry {a!} | exit {k!}"},
        Case{"lists_that_are_no_arrays_add_nothing",
             R"({"kind": "set", "key": "k", "value": 1, "from": {"key": "c"}, "fromKeys": "b"})",
             "set-0 |  |  | reads [] | writes [k] | entry - | exit {k!}"},
        Case{"keys_copied_with_dots",
             R"({"kind": "set", "key": "a.b", "value": 1, "sourceKey": "c.d"})",
             "set-0 |  |  | reads [c.d] | writes [a.b] | entry {c.d!} | exit {a.b!}"},
        Case{"unreadable_entry_gives_the_generated_one",
             R"({"kind": "set", "key": "k", "value": 1, "sourceKey": "a", "entry": "x"})",
             "set-0 |  |  | reads [a] | writes [k] | entry {a!} | exit {k!}"},
        // A contract that names "fields" or a rule key twice does not read,
        // as in the schema's own text; the generated contract takes its place.
        Case{"repeated_fields_make_the_entry_unreadable",
             R"({"kind": "set", "key": "k", "value": 1, "sourceKey": "a",
                 "entry": {"fields": [{"key": "q"}], "fields": [{"key": "r"}]}})",
             "set-0 |  |  | reads [a] | writes [k] | entry {a!} | exit {k!}"},
        Case{"repeated_rule_key_makes_the_exit_unreadable",
             R"({"kind": "set", "key": "k", "value": 1,
                 "exit": {"fields": [{"key": "r", "required": true, "key": "s"}]}})",
             "set-0 |  |  | reads [] | writes [k] | entry - | exit {k!}"},
        Case{"repeated_member_of_the_schema_array_form",
             R"({"kind": "set", "key": "k", "value": 1,
                 "entry": [[{"key": "q", "type": "bool", "type": "string"}]]})",
             "set-0 |  |  | reads [] | writes [k] | entry - | exit {k!}"},
        // Repeats outside a schema's own objects keep their last value.
        Case{"repeated_contract_member_keeps_the_last",
             R"({"kind": "set", "key": "k", "value": 1,
                 "entry": {"fields": [{"key": "q"}]}, "entry": {"fields": [{"key": "r"}]}})",
             "set-0 |  |  | reads [] | writes [k] | entry {r} | exit {k!}"},
        Case{"repeated_unknown_member_of_a_schema_is_ignored",
             R"({"kind": "set", "key": "k", "value": 1,
                 "entry": {"note": 1, "fields": [{"key": "q", "x": 1, "x": 2}], "note": 2}})",
             "set-0 |  |  | reads [] | writes [k] | entry {q} | exit {k!}"},
        Case{"empty_exit_is_kept",
             R"({"kind": "set", "key": "k", "value": 1, "exit": {"fields": []}})",
             "set-0 |  |  | reads [] | writes [k] | entry - | exit {}"},
        Case{"given_contracts_win",
             R"({"kind": "set", "key": "k", "value": 1, "sourceKey": "a",
                 "entry": {"fields": [{"key": "q", "type": "string"}]},
                 "exit": {"fields": [{"key": "r", "required": true}, {"key": "s"}]}})",
             "set-0 |  |  | reads [a] | writes [k] | entry {q:string} | exit {r!, s}"},
        Case{"applicable_when",
             R"({"kind": "set", "key": "k", "value": 1,
                 "applicable_when": {"op": "!=", "left": {"key": "k"}, "right": {"value": null}}})",
             "set-0 |  |  | reads [] | writes [k] | entry - | exit {k!} | when key(k) != Null"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first child repeats "fields" and loses its entry; with no sourceKey there is nothing to
// generate one from, so "-" remains. The second child has a proper entry and keeps it, which shows
// that the refusal stays with the element that caused it.
TEST(Contracts, ARepeatedFieldsMemberIsRefusedInNestedElementsToo) {
    const auto flow = read_json_flow(json_flow_with(
        R"({"kind": "group", "elements": [
              {"kind": "set", "key": "a", "value": 1,
               "entry": {"fields": [{"key": "q"}], "fields": []}},
              {"kind": "set", "key": "b", "value": 1, "entry": {"fields": [{"key": "q"}]}}]})"));
    ASSERT_TRUE(flow) << error_text(flow);
    const auto& group = std::get<kind::Group>(flow->elements.at(0).kind);
    // Stops the test before the two children are accessed by index.
    ASSERT_EQ(group.body.elements.size(), 2u);
    EXPECT_EQ(test::schema_text(group.body.elements[0].entry), "-");
    EXPECT_EQ(test::schema_text(group.body.elements[1].entry), "{q}");
}

// Counting starts at 0, so the fifth element without an id of its own becomes set-4.
TEST(DefaultIds, FollowTheElementIndex) {
    const auto flow = read_json_flow(
        json_flow_with(set_a + "," + set_a + "," + set_a + "," + set_a + "," + set_a));
    ASSERT_TRUE(flow) << error_text(flow);
    ASSERT_EQ(flow->elements.size(), 5u);
    EXPECT_EQ(flow->elements[4].id, "set-4");
}

// Bad entries are skipped without an error and the order of the rest is kept. Of the five items
// the one without uri and the number 3 drop out; a label that is no string costs just the label,
// so "file:c" stays with an empty optional.
TEST(Docs, OnlyObjectsWithAStringUriCount) {
    const auto flow = read_json_flow(json_flow_with(
        R"({"kind": "set", "key": "a", "value": 1, "docs": [
              {"uri": "https://a"}, {"label": "nur Label"}, 3,
              {"uri": "file:b", "label": "B"}, {"uri": "file:c", "label": 4}]})"));
    ASSERT_TRUE(flow) << error_text(flow);
    EXPECT_EQ(flow->elements[0].docs,
              (std::vector<VelkRef>{
                  {"https://a", std::nullopt}, {"file:b", "B"}, {"file:c", std::nullopt}}));
}

// ------------------------------------------------------------- set payload

std::string set_payload(const std::string& element) {
    // Meant for fragments whose first element is a set: std::get throws std::bad_variant_access
    // for another kind.
    const auto flow = read_json_flow(json_flow_with(element));
    if (!flow)
        return "error: " + flow.error().message();
    const auto& set = std::get<kind::Set>(flow->elements[0].kind);
    // The operator shows the mode: "+=" for append, "=" for replace. Without it a lost mode would
    // go unnoticed, as key and value look the same in both.
    return set.key + (set.append ? " += " : " = ") + diagnostic_text(set.value);
}

class SetPayload : public ::testing::TestWithParam<Case> {};

TEST_P(SetPayload, HoldsKeyValueAndMode) {
    EXPECT_EQ(set_payload(GetParam().elements), GetParam().expected);
}

// A mode that is no string counts as absent and replaces, whereas an unknown string is an error in
// the table at the top. An empty key is accepted, which is why one expected text begins with a
// blank. An object with "$ref" stays an ordinary Dict, and null is a value like the others.
INSTANTIATE_TEST_SUITE_P(
    Elements, SetPayload,
    ::testing::Values(
        Case{"replace_by_default", set_a, "a = Int(1)"},
        Case{"append", R"({"kind": "set", "key": "a", "value": [1], "mode": "append"})",
             "a += Array([Int(1)])"},
        Case{"replace", R"({"kind": "set", "key": "a", "value": "x", "mode": "replace"})",
             "a = String(\"x\")"},
        Case{"numeric_mode_replaces", R"({"kind": "set", "key": "a", "value": 1, "mode": 1})",
             "a = Int(1)"},
        Case{"null_value", R"({"kind": "set", "key": "a", "value": null})", "a = Null"},
        Case{"empty_key", R"({"kind": "set", "key": "", "value": {"$ref": "u"}})",
             " = Dict({\"$ref\": String(\"u\")})"},
        // A repeated member inside an element keeps its last value.
        Case{"repeated_member_keeps_the_last",
             R"({"kind": "set", "key": "a", "value": 1, "value": 2})", "a = Int(2)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The "$name" is not turned into a template or resolved while reading; the payload still holds the
// text as a String.
TEST(SetPayload, StringsStayPlainStrings) {
    const auto flow =
        read_json_flow(json_flow_with(R"({"kind": "set", "key": "a", "value": "Hallo $name"})"));
    ASSERT_TRUE(flow) << error_text(flow);
    EXPECT_EQ(std::get<kind::Set>(flow->elements[0].kind).value.kind(), ValueKind::String);
}

} // namespace
} // namespace velk
