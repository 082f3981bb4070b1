// Conditions, operands, operator words, free values and select options of a
// JSON flow.

#include "json/json_flow_reader.hpp"
#include "json_flow_test_support.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velk {
namespace {

using test::describe;
using test::json_of;

// The index serves no other purpose than to reappear in the messages, so the "element 7" in the
// expected texts below must change along with it.
constexpr std::uint64_t element_index = 7;

// Success and failure both become one string, so a table row needs a single expected text. The
// "error: " prefix keeps a refusal from being taken for a condition.
std::string read_condition(std::string_view text) {
    const auto condition = jsonflow::read_json_condition(json_of(text), element_index);
    return condition ? describe(*condition) : "error: " + condition.error().message();
}

// Three suites share this row type, and the meaning of expected changes with the suite: a
// described condition, an error message without its prefix, or the diagnostic text of a value.
struct Case {
    const char* name;
    const char* json;
    std::string expected;
};

// Without this overload Google Test would show a failing parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// ------------------------------------------------------------ conditions

class ConditionReading : public ::testing::TestWithParam<Case> {};

TEST_P(ConditionReading, GivesTheCondition) {
    EXPECT_EQ(read_condition(GetParam().json), GetParam().expected);
}

// Lists are described as "and[...]" or "or[...]" with their items split by semicolons, so the
// nested row reads "and[key(a) == Int(1); or[key(b) < Int(2)]]". A list with one item, or with
// none, is kept as a list and not simplified.
INSTANTIATE_TEST_SUITE_P(
    Conditions, ConditionReading,
    ::testing::Values(
        Case{"key_against_literal",
             R"({"op": "==", "left": {"key": "a.b"}, "right": {"value": 1}})",
             "key(a.b) == Int(1)"},
        Case{"not_equal", R"({"op": "!=", "left": {"value": "x"}, "right": {"key": "k"}})",
             "String(\"x\") != key(k)"},
        Case{"greater", R"({"op": ">", "left": {"key": "a"}, "right": {"value": 2.5}})",
             "key(a) > Double(2.5)"},
        Case{"less", R"({"op": "<", "left": {"key": "a"}, "right": {"value": -3}})",
             "key(a) < Int(-3)"},
        Case{"greater_or_equal", R"({"op": ">=", "left": {"key": "a"}, "right": {"value": 0}})",
             "key(a) >= Int(0)"},
        Case{"less_or_equal", R"({"op": "<=", "left": {"key": "a"}, "right": {"value": true}})",
             "key(a) <= Bool(true)"},
        // The reader does not look at operand types.
        Case{"in_with_a_scalar_right",
             R"({"op": "in", "left": {"key": "a"}, "right": {"value": 5}})", "key(a) in Int(5)"},
        Case{"and_of_two",
             R"({"op": "and", "conditions": [
                   {"op": "==", "left": {"key": "a"}, "right": {"value": 1}},
                   {"op": "or", "conditions": [
                       {"op": "<", "left": {"key": "b"}, "right": {"value": 2}}]}]})",
             "and[key(a) == Int(1); or[key(b) < Int(2)]]"},
        Case{"empty_or", R"({"op": "or", "conditions": []})", "or[]"},
        // Members of the other form are ignored.
        Case{"left_and_right_ignored_in_and",
             R"({"op": "and", "conditions": [], "left": 1, "right": 2})", "and[]"},
        Case{"conditions_ignored_in_compare",
             R"({"op": "==", "conditions": 5, "left": {"key": "a"},)"
             R"( "right": {"value": null}, "x": 1})",
             "key(a) == Null"},
        // Operands: a string "key" wins over "value"; a non-string "key" is
        // passed over; an empty key is accepted.
        Case{"key_beside_value",
             R"({"op": "==", "left": {"key": "a", "value": 1}, "right": {"key": ""}})",
             "key(a) == key()"},
        Case{"numeric_key_falls_back_to_value",
             R"({"op": "==", "left": {"key": 7, "value": 3}, "right": {"value": [1, "x"]}})",
             "Int(3) == Array([Int(1), String(\"x\")])"},
        Case{"value_object_is_a_dict",
             R"({"op": "in", "left": {"value": "$ref"}, "right": {"value": {"$ref": "u"}}})",
             "String(\"$ref\") in Dict({\"$ref\": String(\"u\")})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Errors inside a condition name the element's index and no position in it.
class ConditionFailure : public ::testing::TestWithParam<Case> {};

TEST_P(ConditionFailure, IsRefusedWithItsText) {
    // The rows leave out the "error: " prefix, and it is added here once for all of them.
    EXPECT_EQ(read_condition(GetParam().json), "error: " + GetParam().expected);
}

const std::string missing7 = "element 7 (condition): missing field ";
// An operand that is present but unusable is reported under "condition-operand", whereas an absent
// one is reported under "condition". So {"key": 7} without a value gives this text, and no "right"
// at all gives the one above.
const std::string operand7 = "element 7 (condition-operand): missing field ";
const std::string invalid_op7 = "element 7: invalid value for 'op': unknown op ";

// The operator is checked before the operands, so "=>" is refused as unknown although both sides
// are missing too. Then left comes before right, and in a list the first failing item decides: of
// 'x' and 'y' only 'x' is reported. Operator words are neither trimmed nor folded to lower case.
INSTANTIATE_TEST_SUITE_P(
    Conditions, ConditionFailure,
    ::testing::Values(
        Case{"string_instead_of_object", R"("a == 1")", missing7 + "'op'"},
        Case{"no_op", R"({"left": {"key": "a"}, "right": {"value": 1}})", missing7 + "'op'"},
        Case{"numeric_op", R"({"op": 5})", missing7 + "'op'"},
        Case{"upper_case_and", R"({"op": "AND", "conditions": []})", invalid_op7 + "'AND'"},
        Case{"op_before_operands", R"({"op": "=>"})", invalid_op7 + "'=>'"},
        Case{"op_with_blank", R"({"op": " and", "conditions": []})", invalid_op7 + "' and'"},
        Case{"and_without_conditions", R"({"op": "and"})", missing7 + "'conditions'"},
        Case{"or_with_object_conditions", R"({"op": "or", "conditions": {}})",
             missing7 + "'conditions'"},
        Case{"nested_item_without_left",
             R"({"op": "and", "conditions": [{"op": "==", "right": {"value": 1}}]})",
             missing7 + "'left'"},
        Case{"first_failing_item_decides",
             R"({"op": "or", "conditions": [{"op": "x"}, {"op": "y"}]})", invalid_op7 + "'x'"},
        Case{"no_right", R"({"op": "==", "left": {"key": "a"}})", missing7 + "'right'"},
        Case{"left_before_right", R"({"op": "=="})", missing7 + "'left'"},
        Case{"numeric_key_alone", R"({"op": "==", "left": {"key": 7}, "right": {"value": 1}})",
             operand7 + "'left'"},
        Case{"bare_number_operand", R"({"op": "==", "left": {"key": "a"}, "right": 5})",
             operand7 + "'right'"}),
    [](const auto& info) { return std::string(info.param.name); });

// and/or lists nest at most 64 levels; a JSON text cannot get that deep, a
// value built in memory can.
json::JsonValue nested_ands(std::size_t levels) {
    // The innermost comparison is not a list and does not count as a level, so levels = 0 would
    // give this bare comparison and levels = 64 wraps it in 64 lists.
    json::JsonValue condition =
        json_of(R"({"op": "==", "left": {"key": "a"}, "right": {"value": 1}})");
    // The value is built from the inside out: each pass makes the condition so far the only item
    // of a new "and" list.
    for (std::size_t i = 0; i < levels; ++i) {
        json::JsonObject list;
        list.insert_or_assign("op", json::JsonValue::string("and"));
        list.insert_or_assign("conditions", json::JsonValue::array({std::move(condition)}));
        // The previous value was moved from two lines above, so the variable must be assigned anew
        // before the next pass reads it.
        condition = json::JsonValue::object(std::move(list));
    }
    return condition;
}

// This is the deepest nesting allowed; together with the next test it pins the limit from both
// sides, so an off-by-one in the depth check makes one of them fail.
TEST(ConditionDepth, SixtyFourListsRead) {
    EXPECT_TRUE(jsonflow::read_json_condition(nested_ands(64), 3).has_value());
}

TEST(ConditionDepth, SixtyFiveListsAreRefused) {
    const auto condition = jsonflow::read_json_condition(nested_ands(65), 3);
    ASSERT_FALSE(condition.has_value());
    // The refusal names 'condition' as its field and not 'op', although every list has a valid
    // operator, and it carries the index 3 given by the caller.
    EXPECT_EQ(condition.error().message(), "element 3: invalid value for 'condition': Condition zu "
                                           "tief verschachtelt (max. 64 Ebenen)");
}

// ------------------------------------------------------- operator words

TEST(CompareOpWords, AndAndOrAreNoOperators) {
    // The list words are refused here because they join conditions and do not compare two
    // operands. The other words check that an empty text, a single "=" and upper case are not
    // accepted either.
    for (const char* word : {"and", "or", "", "=", "IN"}) {
        const auto op = jsonflow::read_compare_op(word, 12);
        ASSERT_FALSE(op.has_value()) << word;
        EXPECT_EQ(op.error().message(),
                  "element 12: invalid value for 'op': unknown op '" + std::string(word) + "'");
    }
}

// Reading a word and turning the operator back into text must give the same word, so two operators
// swapped in just one of the two directions would be noticed.
TEST(CompareOpWords, EachOperatorReadsBackToItsWord) {
    for (const char* word : {"==", "!=", ">", "<", ">=", "<=", "in"}) {
        const auto op = jsonflow::read_compare_op(word, 0);
        ASSERT_TRUE(op.has_value()) << word;
        EXPECT_EQ(compare_op_text(*op), word);
    }
}

// A null pointer stands for a member that the condition lacks. The error then belongs to the
// condition, and the name passed in appears as the missing field.
TEST(Operands, AbsentMemberIsMissingForTheCondition) {
    const auto operand = jsonflow::read_json_operand(nullptr, "right", 9);
    ASSERT_FALSE(operand.has_value());
    EXPECT_EQ(operand.error().message(), "element 9 (condition): missing field 'right'");
}

// ------------------------------------------------------------ free values

class ValueConversion : public ::testing::TestWithParam<Case> {};

TEST_P(ValueConversion, GivesTheValue) {
    // The conversion gives a plain value with no error to check, so its result can go straight
    // into the diagnostic text.
    EXPECT_EQ(diagnostic_text(jsonflow::json_to_value(json_of(GetParam().json))),
              GetParam().expected);
}

// Whole numbers stay Int up to 9223372036854775807, and one more turns into a Double. A fraction
// or an exponent gives a Double even for a whole value, as 2.0 and 1e3 show. Neither a string
// starting with "$" nor an object with "$ref" gets special treatment, and the dict lists "$ref"
// before "label" although the text has them the other way round.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueConversion,
    ::testing::Values(
        Case{"null", "null", "Null"}, Case{"false", "false", "Bool(false)"},
        Case{"largest_int", "9223372036854775807", "Int(9223372036854775807)"},
        Case{"above_int_is_double", "9223372036854775808", "Double(9.223372036854776e18)"},
        Case{"smallest_int", "-9223372036854775808", "Int(-9223372036854775808)"},
        Case{"fraction", "2.0", "Double(2.0)"}, Case{"exponent", "1e3", "Double(1000.0)"},
        Case{"dollar_string_stays_string", R"("$name")", "String(\"$name\")"},
        Case{"ref_object_is_a_dict", R"({"label": "L", "$ref": "file:a"})",
             "Dict({\"$ref\": String(\"file:a\"), \"label\": String(\"L\")})"},
        Case{"nested", R"([1, [true, {"k": [null]}], "x"])",
             "Array([Int(1), Array([Bool(true), Dict({\"k\": Array([Null])})]), String(\"x\")])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SelectOptions, OnlyStringsGiveOptions) {
    // The parsed value is held in a variable of its own so that its list stays alive while the
    // loop goes through it.
    const json::JsonValue items = json_of(R"(["a", 1, "b", null, ["c"]])");
    std::vector<ChoiceOption> options;
    for (const json::JsonValue& item : *items.as_array()) {
        // An item that is not a string gives no option and is passed over without an error, so the
        // five items leave two options.
        if (auto option = jsonflow::option_from_json(item))
            options.push_back(*option);
    }
    // Each string serves as both label and value, and the options keep the order of the list.
    EXPECT_EQ(options, (std::vector<ChoiceOption>{{"a", "a"}, {"b", "b"}}));
}

} // namespace
} // namespace velk
