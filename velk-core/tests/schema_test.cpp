/*
 * Pins down the failure texts that validate_schema returns for a list of field rules and a
 * context. The small builders each take a rule, set one part and return it, so they nest into a
 * rule with several settings. Most tests pass named rows to expect_cases, which compares complete
 * lists, so the number and order of failures count as much as the wording. The rows show how a
 * rule is worked through: an absent key or a wrong type ends it, while the checks that follow can
 * fail side by side.
 */
#include "value_builders.hpp"
#include "velk/core/schema.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace velk {
namespace {

using namespace velk::test;

// The plain rule is optional and has no type or limits, so on its own it accepts an absent key as
// well as any value.
FieldRule rule(std::string key) {
    FieldRule r;
    r.key = std::move(key);
    return r;
}

FieldRule required(std::string key) {
    FieldRule r = rule(std::move(key));
    r.required = true;
    return r;
}

// Takes the rule by value and returns the changed copy, which is what lets calls such as
// typed(required("x"), ...) nest. The builders below work the same way.
FieldRule typed(FieldRule r, FieldType type) {
    r.type = type;
    return r;
}

// Sets both sides at once, so std::nullopt leaves a side open and would also clear a limit set
// earlier.
FieldRule bounded(FieldRule r, std::optional<double> min, std::optional<double> max) {
    r.min = min;
    r.max = max;
    return r;
}

// The unit depends on the value the rule meets: characters for a String, items for an Array.
FieldRule min_len(FieldRule r, std::uint64_t len) {
    r.min_len = len;
    return r;
}

FieldRule containing(FieldRule r, std::string text) {
    r.contains = std::move(text);
    return r;
}

struct SchemaCase {
    const char* name;
    std::vector<FieldRule> rules;
    VelkValue context;
    std::vector<std::string> expected;
};

// Uses a non-fatal check, so one wrong row does not hide the rows after it; the row name tells
// which one failed.
void expect_cases(const std::vector<SchemaCase>& cases) {
    for (const SchemaCase& c : cases) {
        EXPECT_EQ(validate_schema(ValidationSchema{c.rules}, c.context), c.expected) << c.name;
    }
}

// Presence is about the key, not the value: a required key that holds Null passes, and only a type
// such as String makes Null fail. When the key is absent, an optional rule skips all its other
// settings, and a required one reports just the missing field.
TEST(SchemaPresence, RequiredKeysMustHoldAValue) {
    expect_cases({
        {"required and absent", {required("x")}, ctx({}), {"Pflichtfeld 'x' fehlt"}},
        {"required Null is present", {required("x")}, ctx({{"x", VelkValue::null()}}), {}},
        {"required Null of type String",
         {typed(required("x"), FieldType::String)},
         ctx({{"x", VelkValue::null()}}),
         {"'x' hat falschen Typ (erwartet: String)"}},
        {"optional and absent with every setting",
         {containing(min_len(bounded(typed(rule("x"), FieldType::Number), 1, 2), 3), "q")},
         ctx({}),
         {}},
        {"absent required skips the other tests",
         {containing(min_len(bounded(typed(required("x"), FieldType::String), 1, 2), 3), "q")},
         ctx({}),
         {"Pflichtfeld 'x' fehlt"}},
    });
}

TEST(SchemaPresence, DottedKeysAreContextPaths) {
    // The context holds a nested order.total and also a root key spelled "a.b". A rule key is
    // split at its dots, so "a.b" looks for b inside a and never finds that root key.
    const VelkValue context = ctx({{"order", ctx({{"total", i(5)}})}, {"a.b", i(1)}});
    expect_cases({
        {"nested key present", {required("order.total")}, context, {}},
        {"nested key absent",
         {required("order.missing")},
         context,
         {"Pflichtfeld 'order.missing' fehlt"}},
        {"root key containing a dot is not reached",
         {required("a.b")},
         context,
         {"Pflichtfeld 'a.b' fehlt"}},
        {"nested value is checked",
         {bounded(required("order.total"), 10, std::nullopt)},
         context,
         {"'order.total' = 5 ist kleiner als Minimum 10"}},
    });
}

// Values are not converted to fit: the text "1" is no Number and the Int 0 is no Bool. Number
// takes both Int and Double, while a template text is no String and a List is no Array. Any
// accepts Null too.
TEST(SchemaTypes, EachTypeAcceptsItsVariants) {
    struct TypeCase {
        FieldType type;
        VelkValue value;
        const char* refused_as; // nullptr when accepted
    };
    const TypeCase cases[] = {
        {FieldType::String, s("a"), nullptr},
        {FieldType::String, i(1), "String"},
        {FieldType::String, VelkValue::template_text("a"), "String"},
        {FieldType::Number, i(1), nullptr},
        {FieldType::Number, d(1.5), nullptr},
        {FieldType::Number, s("1"), "Number"},
        {FieldType::Bool, VelkValue::boolean(false), nullptr},
        {FieldType::Bool, i(0), "Bool"},
        {FieldType::Array, VelkValue::array(), nullptr},
        {FieldType::Array, VelkValue::list({i(1)}), "Array"},
        {FieldType::Dict, ctx({}), nullptr},
        {FieldType::Dict, VelkValue::array(), "Dict"},
        {FieldType::Any, VelkValue::list(), nullptr},
        {FieldType::Any, VelkValue::null(), nullptr},
    };
    for (const TypeCase& c : cases) {
        const std::vector<std::string> failures =
            validate_schema(ValidationSchema{{typed(rule("v"), c.type)}}, ctx({{"v", c.value}}));
        std::vector<std::string> expected;
        // The null check has to come first, because appending a null character pointer to a string
        // is undefined. An accepted value leaves the expected list empty.
        if (c.refused_as != nullptr) {
            expected.push_back(std::string("'v' hat falschen Typ (erwartet: ") + c.refused_as +
                               ")");
        }
        // The failure text spells the type with a capital, as in String, whereas field_type_word
        // gives "string". That is why the table carries its own spelling and uses the word only to
        // label a failure.
        EXPECT_EQ(failures, expected)
            << field_type_word(c.type) << " on " << diagnostic_text(c.value);
    }
}

// Limits are doubles, yet 10 appears as "10" and not "10.0", while 0.25 keeps its fraction. Both
// limits are inclusive, so 7 passes 7 to 7. With min 10 and max 5, the value 7 breaks both and the
// minimum is reported first. Without a type, a limit on a String is ignored instead of being
// reported as a type failure.
TEST(SchemaNumbers, BoundsAreCheckedInPlainNumberForm) {
    // Every ordered comparison with NaN is false, so it counts neither as below the minimum nor as
    // above the maximum.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    expect_cases({
        {"Int below min",
         {bounded(typed(rule("n"), FieldType::Number), 10, std::nullopt)},
         ctx({{"n", i(7)}}),
         {"'n' = 7 ist kleiner als Minimum 10"}},
        {"Double below min",
         {bounded(typed(rule("n"), FieldType::Number), 10, std::nullopt)},
         ctx({{"n", d(7.5)}}),
         {"'n' = 7.5 ist kleiner als Minimum 10"}},
        {"fractional min",
         {bounded(rule("n"), 0.25, std::nullopt)},
         ctx({{"n", d(0.125)}}),
         {"'n' = 0.125 ist kleiner als Minimum 0.25"}},
        {"above max",
         {bounded(rule("n"), std::nullopt, 12)},
         ctx({{"n", d(12.5)}}),
         {"'n' = 12.5 ist größer als Maximum 12"}},
        {"negative Int above negative max",
         {bounded(rule("n"), std::nullopt, -3)},
         ctx({{"n", i(-2)}}),
         {"'n' = -2 ist größer als Maximum -3"}},
        {"bounds are inclusive", {bounded(rule("n"), 7, 7)}, ctx({{"n", i(7)}}), {}},
        {"min above max gives both",
         {bounded(rule("n"), 10, 5)},
         ctx({{"n", i(7)}}),
         {"'n' = 7 ist kleiner als Minimum 10", "'n' = 7 ist größer als Maximum 5"}},
        {"NaN is within every bound", {bounded(rule("n"), 0, 1)}, ctx({{"n", d(nan)}}), {}},
        {"no type, min on a String",
         {bounded(rule("n"), 1, std::nullopt)},
         ctx({{"n", s("0")}}),
         {}},
        {"type failure ends the rule",
         {bounded(typed(rule("n"), FieldType::String), 10, std::nullopt)},
         ctx({{"n", i(7)}}),
         {"'n' hat falschen Typ (erwartet: String)"}},
        {"min_len ignored on numbers", {min_len(rule("n"), 5)}, ctx({{"n", i(1)}}), {}},
    });
}

// Length is counted in characters, not bytes. In UTF-8 "äö" takes four bytes, so a byte count
// would let it pass a minimum of 3, but it has two characters and fails. A text can be too short
// and lack the wanted part at once, and then the length is reported first. Numeric limits do not
// apply to texts, even when the text reads "5".
TEST(SchemaTexts, LengthInCharactersAndContainedText) {
    expect_cases({
        {"three characters in six bytes", {min_len(rule("t"), 3)}, ctx({{"t", s("äöü")}}), {}},
        {"too short",
         {min_len(rule("t"), 3)},
         ctx({{"t", s("ab")}}),
         {"'t' ist zu kurz (min 3 Zeichen)"}},
        {"bytes are not characters",
         {min_len(rule("t"), 3)},
         ctx({{"t", s("äö")}}),
         {"'t' ist zu kurz (min 3 Zeichen)"}},
        {"pattern missing",
         {containing(rule("t"), "xyz")},
         ctx({{"t", s("abc")}}),
         {"'t' erfüllt Pattern 'xyz' nicht"}},
        {"pattern is case-sensitive",
         {containing(rule("t"), "ABC")},
         ctx({{"t", s("abc")}}),
         {"'t' erfüllt Pattern 'ABC' nicht"}},
        {"pattern inside", {containing(rule("t"), "bc")}, ctx({{"t", s("abcd")}}), {}},
        {"empty pattern always holds", {containing(rule("t"), "")}, ctx({{"t", s("")}}), {}},
        {"too short and pattern missing",
         {containing(min_len(rule("t"), 5), "z")},
         ctx({{"t", s("ab")}}),
         {"'t' ist zu kurz (min 5 Zeichen)", "'t' erfüllt Pattern 'z' nicht"}},
        {"min and max ignored on texts", {bounded(rule("t"), 100, -1)}, ctx({{"t", s("5")}}), {}},
    });
}

// A List with one item passes a minimum of 2, because only Arrays are counted. The last row gives
// a Dict and a Bool a minimum of 1, a maximum of 0, a length of 9 and a text to contain; none of
// these apply to such values, so nothing is reported.
TEST(SchemaArrays, MinLenCountsArrayItemsOnly) {
    expect_cases({
        {"Array too short",
         {min_len(rule("a"), 2)},
         ctx({{"a", VelkValue::array({i(1)})}}),
         {"Array 'a' hat zu wenige Elemente (min 2)"}},
        {"Array long enough",
         {min_len(rule("a"), 2)},
         ctx({{"a", VelkValue::array({i(1), i(2)})}}),
         {}},
        {"List is not counted", {min_len(rule("a"), 2)}, ctx({{"a", VelkValue::list({i(1)})}}), {}},
        {"contains ignored on Arrays",
         {containing(rule("a"), "x")},
         ctx({{"a", VelkValue::array({s("y")})}}),
         {}},
        {"settings ignored on Dict and Bool",
         {containing(min_len(bounded(rule("a"), 1, 0), 9), "x"),
          containing(min_len(bounded(rule("b"), 1, 0), 9), "x")},
         ctx({{"a", ctx({})}, {"b", VelkValue::boolean(true)}}),
         {}},
    });
}

// Failures come out in the order of the rules: first is absent, second is fine, and third holds an
// Int where a Bool is wanted. A context that is no Dict is refused before any rule is looked at.
// It gives one message instead of one for each rule, and gives it even when there are no rules.
TEST(SchemaContext, FailuresFollowRuleOrderAndNeedADict) {
    const std::vector<FieldRule> rules = {required("first"), required("second"),
                                          typed(required("third"), FieldType::Bool)};
    expect_cases({
        {"first and third fail",
         rules,
         ctx({{"second", i(1)}, {"third", i(1)}}),
         {"Pflichtfeld 'first' fehlt", "'third' hat falschen Typ (erwartet: Bool)"}},
        {"Array context", rules, VelkValue::array({ctx({})}), {"Context ist kein Dict"}},
        {"Null context", rules, VelkValue::null(), {"Context ist kein Dict"}},
        {"Array context without rules", {}, VelkValue::array(), {"Context ist kein Dict"}},
        {"empty schema", {}, ctx({}), {}},
    });
}

// These words differ from the failure texts above, which write the type names with a capital, so
// the two spellings cannot stand in for each other.
TEST(FieldTypeWord, LowerCaseJsonWords) {
    const std::pair<FieldType, std::string_view> cases[] = {
        {FieldType::String, "string"}, {FieldType::Number, "number"}, {FieldType::Bool, "bool"},
        {FieldType::Array, "array"},   {FieldType::Dict, "dict"},     {FieldType::Any, "any"},
    };
    for (const auto& [type, word] : cases)
        EXPECT_EQ(field_type_word(type), word);
}

} // namespace
} // namespace velk
