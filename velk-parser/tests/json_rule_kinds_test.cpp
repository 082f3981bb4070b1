// The rule-table kinds of a JSON flow: rules-to-tags, rules-to-objects,
// weighted-score, priority-classify and mapping-by-key.

#include "dsl_test_support.hpp"
#include "json_step_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velk {
namespace {

using steptest::error_of;
using steptest::form_of;
using steptest::read_step;
using steptest::run_at;

// Conditions on the context key "n".
constexpr std::string_view n_above_1 =
    R"({"op": ">", "left": {"key": "n"}, "right": {"value": 1}})";
// Both conditions are strict, so one value of "n" picks the rules that apply: 9 meets both, 3
// meets only the one above 1, and 0 meets neither. Each text is a complete JSON object, because it
// takes the place of a whole member value.
constexpr std::string_view n_above_5 =
    R"({"op": ">", "left": {"key": "n"}, "right": {"value": 5}})";

// `text` with every "$1" replaced by n_above_1 and every "$5" by n_above_5.
std::string with_conditions(std::string_view text) {
    // The text is copied in a single pass, and what has been inserted is not searched again.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length is tested before the next character is read, so a "$" at the very end is
        // copied as it is. So is a "$" followed by anything other than 1 or 5.
        if (text[i] == '$' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '5')) {
            out += text[i + 1] == '1' ? n_above_1 : n_above_5;
            // Steps over the digit; the loop's own increment then leaves the placeholder behind.
            // "a$5b" becomes "a", the condition above 5, and "b".
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One element text, which may hold the placeholders "$1" and "$5", and the complete error expected
// for it. Both members are views and own nothing; the rows are written as string literals, which
// outlive them.
struct ErrorRow {
    std::string_view json;
    std::string_view error;
};

// Reads each row as an element of its own and compares the full error text. No index is passed,
// and the expected texts accordingly name element 4.
void expect_errors(std::initializer_list<ErrorRow> rows) {
    for (const ErrorRow& row : rows) {
        // EXPECT lets the remaining rows run after a mismatch. The message shows the row as
        // written, with the short placeholders instead of the inserted conditions.
        EXPECT_EQ(error_of(read_step(with_conditions(row.json))), row.error) << row.json;
    }
}

// A member of the wrong type is reported as missing: an object for "rules" reads like no rules at
// all, and the 5 in place of a rule like a rule without a condition. A condition that is present
// but null is different: it is handed on and fails as a condition without "op". An unknown
// operator is an invalid value, and that text names no kind.
TEST(JsonRuleKinds, RulesToTagsErrors) {
    expect_errors({
        {R"({"kind": "rules-to-tags", "rules": []})",
         "element 4 (rules-to-tags): missing field 'targetKey'"},
        {R"({"kind": "rules-to-tags", "targetKey": "t"})",
         "element 4 (rules-to-tags): missing field 'rules'"},
        {R"({"kind": "rules-to-tags", "targetKey": "t", "rules": {"condition": $1}})",
         "element 4 (rules-to-tags): missing field 'rules'"},
        {R"({"kind": "rules-to-tags", "targetKey": "t", "rules": [{"tag": "x"}]})",
         "element 4 (rules-to-tags): missing field 'rules[0].condition'"},
        {R"({"kind": "rules-to-tags", "targetKey": "t",
             "rules": [{"condition": $1, "tag": "x"}, 5]})",
         "element 4 (rules-to-tags): missing field 'rules[1].condition'"},
        // The tag's error names no rule.
        {R"({"kind": "rules-to-tags", "targetKey": "t",
             "rules": [{"condition": $1, "tag": "x"}, {"condition": $5}]})",
         "element 4 (rules-to-tags): missing field 'tag'"},
        {R"({"kind": "rules-to-tags", "targetKey": "t", "rules": [{"condition": $1, "tag": 1}]})",
         "element 4 (rules-to-tags): missing field 'tag'"},
        // Conditions fail as conditions, before the tag is looked at.
        {R"({"kind": "rules-to-tags", "targetKey": "t", "rules": [{"condition": "x"}]})",
         "element 4 (condition): missing field 'op'"},
        {R"({"kind": "rules-to-tags", "targetKey": "t", "rules": [{"condition": null}]})",
         "element 4 (condition): missing field 'op'"},
        {R"({"kind": "rules-to-tags", "targetKey": "t",
             "rules": [{"condition": {"op": "=~", "left": {"key": "n"}}, "tag": "x"}]})",
         "element 4: invalid value for 'op': unknown op '=~'"},
    });
}

// What matters for "object" is that it is present, not what it holds. In the fourth row the first
// rule has a null object and passes, so the error falls on rules[1], which has none. "targetKey"
// has to be a string and "rules" an array, so 1 and null count as missing.
TEST(JsonRuleKinds, RulesToObjectsErrors) {
    expect_errors({
        {R"({"kind": "rules-to-objects", "targetKey": 1, "rules": []})",
         "element 4 (rules-to-objects): missing field 'targetKey'"},
        {R"({"kind": "rules-to-objects", "targetKey": "t", "rules": null})",
         "element 4 (rules-to-objects): missing field 'rules'"},
        {R"({"kind": "rules-to-objects", "targetKey": "t", "rules": [{"object": 1}]})",
         "element 4 (rules-to-objects): missing field 'rules[0].condition'"},
        {R"({"kind": "rules-to-objects", "targetKey": "t",
             "rules": [{"condition": $1, "object": null}, {"condition": $1}]})",
         "element 4 (rules-to-objects): missing field 'rules[1].object'"},
        {R"({"kind": "rules-to-objects", "targetKey": "t",
             "rules": [{"condition": {"op": "and"}, "object": 1}]})",
         "element 4 (condition): missing field 'conditions'"},
    });
}

// The table of this kind is called "items"; a member named "rules" does not stand in for it. A
// weight has to be a JSON number, so the string "2" and null are both reported as a missing
// weight, with the index of the item.
TEST(JsonRuleKinds, WeightedScoreErrors) {
    expect_errors({
        {R"({"kind": "weighted-score", "items": []})",
         "element 4 (weighted-score): missing field 'targetKey'"},
        {R"({"kind": "weighted-score", "targetKey": "t", "rules": []})",
         "element 4 (weighted-score): missing field 'items'"},
        // Neither condition nor weight: the condition is reported.
        {R"({"kind": "weighted-score", "targetKey": "t", "items": [{}]})",
         "element 4 (weighted-score): missing field 'items[0].condition'"},
        {R"({"kind": "weighted-score", "targetKey": "t", "items": [{"condition": $1}]})",
         "element 4 (weighted-score): missing field 'items[0].weight'"},
        {R"({"kind": "weighted-score", "targetKey": "t",
             "items": [{"condition": $1, "weight": 1}, {"condition": $1, "weight": "2"}]})",
         "element 4 (weighted-score): missing field 'items[1].weight'"},
        {R"({"kind": "weighted-score", "targetKey": "t",
             "items": [{"condition": $1, "weight": null}]})",
         "element 4 (weighted-score): missing field 'items[0].weight'"},
    });
}

TEST(JsonRuleKinds, PriorityClassifyErrors) {
    expect_errors({
        {R"({"kind": "priority-classify", "fallback": "f", "rules": []})",
         "element 4 (priority-classify): missing field 'targetKey'"},
        // The fallback is read before the rules are looked at.
        {R"({"kind": "priority-classify", "targetKey": "t"})",
         "element 4 (priority-classify): missing field 'fallback'"},
        {R"({"kind": "priority-classify", "targetKey": "t", "fallback": "f"})",
         "element 4 (priority-classify): missing field 'rules'"},
        // A rule without any member reports its priority first.
        {R"({"kind": "priority-classify", "targetKey": "t", "fallback": "f", "rules": [{}]})",
         "element 4 (priority-classify): missing field 'rules[0].priority'"},
        {R"({"kind": "priority-classify", "targetKey": "t", "fallback": "f", "rules": ["x"]})",
         "element 4 (priority-classify): missing field 'rules[0].priority'"},
        {R"({"kind": "priority-classify", "targetKey": "t", "fallback": "f",
             "rules": [{"priority": -1, "condition": $1, "label": "a"}]})",
         "element 4 (priority-classify): missing field 'rules[0].priority'"},
        {R"({"kind": "priority-classify", "targetKey": "t", "fallback": "f",
             "rules": [{"priority": 1.5, "condition": $1, "label": "a"}]})",
         "element 4 (priority-classify): missing field 'rules[0].priority'"},
        {R"({"kind": "priority-classify", "targetKey": "t", "fallback": "f",
             "rules": [{"priority": 1.0, "condition": $1, "label": "a"}]})",
         "element 4 (priority-classify): missing field 'rules[0].priority'"},
        {R"({"kind": "priority-classify", "targetKey": "t", "fallback": "f",
             "rules": [{"priority": "1", "condition": $1, "label": "a"}]})",
         "element 4 (priority-classify): missing field 'rules[0].priority'"},
        // Above 32 bits: refused, not cut.
        {R"({"kind": "priority-classify", "targetKey": "t", "fallback": "f",
             "rules": [{"priority": 1, "condition": $1, "label": "a"},
                       {"priority": 4294967297, "condition": $1, "label": "b"}]})",
         "element 4: invalid value for 'rules[1].priority': out of range '4294967297' "
         "(expected 0 to 4294967295)"},
        {R"({"kind": "priority-classify", "targetKey": "t", "fallback": "f",
             "rules": [{"priority": 4294967296}]})",
         "element 4: invalid value for 'rules[0].priority': out of range '4294967296' "
         "(expected 0 to 4294967295)"},
        {R"({"kind": "priority-classify", "targetKey": "t", "fallback": "f",
             "rules": [{"priority": 1, "label": "a"}]})",
         "element 4 (priority-classify): missing field 'rules[0].condition'"},
        // The label's error names no rule.
        {R"({"kind": "priority-classify", "targetKey": "t", "fallback": "f",
             "rules": [{"priority": 1, "condition": $1}]})",
         "element 4 (priority-classify): missing field 'label'"},
        {R"({"kind": "priority-classify", "targetKey": "t", "fallback": "f",
             "rules": [{"priority": 1, "condition": {"op": "<"}, "label": "a"}]})",
         "element 4 (condition): missing field 'left'"},
    });
}

// "mappings" has to be an object. An empty one is accepted, as the test of empty tables shows, but
// an empty array is reported as missing.
TEST(JsonRuleKinds, MappingByKeyErrors) {
    expect_errors({
        {R"({"kind": "mapping-by-key", "targetKey": "t", "mappings": {}})",
         "element 4 (mapping-by-key): missing field 'sourceKey'"},
        {R"({"kind": "mapping-by-key", "sourceKey": "s", "mappings": {}})",
         "element 4 (mapping-by-key): missing field 'targetKey'"},
        {R"({"kind": "mapping-by-key", "sourceKey": "s", "targetKey": "t"})",
         "element 4 (mapping-by-key): missing field 'mappings'"},
        {R"({"kind": "mapping-by-key", "sourceKey": "s", "targetKey": "t", "mappings": []})",
         "element 4 (mapping-by-key): missing field 'mappings'"},
    });
}

// Passes an index other than the usual one, to show that it reaches errors raised inside a nested
// condition. The item has no weight either, but its condition is read first and decides the error.
TEST(JsonRuleKinds, ErrorsCarryTheElementIndex) {
    const auto read = read_step(with_conditions(R"({"kind": "weighted-score", "targetKey": "t",
                                                    "items": [{"condition": {}}]})"),
                                12003);
    EXPECT_EQ(error_of(read), "element 12003 (condition): missing field 'op'");
}

// ------------------------------------------------------------ runs and forms

TEST(JsonRuleKinds, RulesToTagsRunsAndRecordsItsForm) {
    const auto read = read_step(with_conditions(
        R"({"kind": "rules-to-tags", "targetKey": "tags",
            "rules": [{"condition": $5, "tag": "big"}, {"condition": $1, "tag": "some"}]})"));
    ASSERT_TRUE(read.has_value()) << error_of(read);
    // The id is made of "builtin", the kind with underscores for its hyphens, and the target key.
    // The element gives no title, so the kind in the same spelling serves as one.
    EXPECT_EQ(read->id, "builtin.rules_to_tags.tags");
    EXPECT_EQ(read->title, "rules_to_tags");
    // Every rule whose condition holds adds its tag, in the order of the rules. 9 is above 5 and
    // above 1, so both tags appear, "big" first; 2 is only above 1 and leaves "some".
    EXPECT_EQ(run_at(*read, R"({"n": 9})", "tags"), R"(Array([String("big"), String("some")]))");
    EXPECT_EQ(run_at(*read, R"({"n": 2})", "tags"), R"(Array([String("some")]))");

    // The form is the record of the step as it was read, kept beside the part that runs. The
    // pointer is null when the element holds no form of this type, so it is checked before use.
    const auto* form = form_of<step_form::RulesToTags>(*read);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->target, "tags");
    ASSERT_EQ(form->rules.size(), 2u);
    EXPECT_EQ(form->rules[0].tag, "big");
    // The condition is compared through its description, which shows the key, the operator and the
    // type of the constant, so a 5 read as a Double would be noticed.
    EXPECT_EQ(test::describe(form->rules[0].condition), "key(n) > Int(5)");
    EXPECT_EQ(form->rules[1].tag, "some");
}

// An object may be any JSON value. The four rules cover null, a number, a string and a nested
// array.
TEST(JsonRuleKinds, RulesToObjectsTakesAnyValue) {
    const auto read = read_step(with_conditions(
        R"({"kind": "rules-to-objects", "targetKey": "out",
            "rules": [{"condition": $1, "object": null}, {"condition": $1, "object": 2},
                      {"condition": $5, "object": "x"}, {"condition": $1, "object": [1, {"a": true}]}]})"));
    ASSERT_TRUE(read.has_value()) << error_of(read);
    EXPECT_EQ(read->title, "rules_to_objects");
    // With 3 the rule above 5 is left out and the other three add their values in order. The null
    // object appears as Null and is not skipped, so a rule that matched always leaves an entry.
    EXPECT_EQ(run_at(*read, R"({"n": 3})", "out"),
              R"(Array([Null, Int(2), Array([Int(1), Dict({"a": Bool(true)})])]))");

    const auto* form = form_of<step_form::RulesToObjects>(*read);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->target, "out");
    // The form holds all four rules, including the one that did not match in the run above; it
    // depends on the text and not on a context.
    ASSERT_EQ(form->rules.size(), 4u);
    EXPECT_EQ(diagnostic_text(form->rules[0].object), "Null");
    EXPECT_EQ(diagnostic_text(form->rules[2].object), R"(String("x"))");
}

// Weights may be whole, negative or written with an exponent, and each is held as a double.
TEST(JsonRuleKinds, WeightedScoreTakesAnyNumber) {
    const auto read = read_step(with_conditions(
        R"({"kind": "weighted-score", "targetKey": "score",
            "items": [{"condition": $1, "weight": 2}, {"condition": $5, "weight": -0.5},
                      {"condition": $1, "weight": 1e1}]})"));
    ASSERT_TRUE(read.has_value()) << error_of(read);
    EXPECT_EQ(read->title, "weighted_score");
    // The weights of the conditions that hold are added up. 9 meets all three: 2 - 0.5 + 10 =
    // 11.5. 3 misses the second: 2 + 10 = 12.
    EXPECT_EQ(run_at(*read, R"({"n": 9})", "score"), "Double(11.5)");
    EXPECT_EQ(run_at(*read, R"({"n": 3})", "score"), "Double(12.0)");
    // When nothing matches, the score is still written, as a Double zero and not as an Int or a
    // missing key.
    EXPECT_EQ(run_at(*read, R"({"n": 0})", "score"), "Double(0.0)");

    const auto* form = form_of<step_form::WeightedScore>(*read);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->target, "score");
    ASSERT_EQ(form->items.size(), 3u);
    // Exact comparison of doubles is fine here, because 2 and -0.5 have exact binary forms.
    EXPECT_EQ(form->items[0].weight, 2.0);
    EXPECT_EQ(form->items[1].weight, -0.5);
    EXPECT_EQ(test::describe(form->items[1].condition), "key(n) > Int(5)");
}

// The smallest number is the most urgent, and between equal priorities the rule written first
// wins. The rules are deliberately written out of order, so taking the first match would give
// "low".
TEST(JsonRuleKinds, PriorityClassifyPicksTheMostUrgentRule) {
    const auto read = read_step(with_conditions(
        R"({"kind": "priority-classify", "targetKey": "level", "fallback": "none",
            "rules": [{"priority": 7, "condition": $1, "label": "low"},
                      {"priority": 4294967295, "condition": $1, "label": "last"},
                      {"priority": 2, "condition": $5, "label": "high"},
                      {"priority": 2, "condition": $1, "label": "high-too"}]})"));
    ASSERT_TRUE(read.has_value()) << error_of(read);
    EXPECT_EQ(read->id, "builtin.priority_classify.level");
    // 9 meets all four conditions. Both rules of priority 2 beat 7 and 4294967295, and "high"
    // stands before "high-too".
    EXPECT_EQ(run_at(*read, R"({"n": 9})", "level"), R"(String("high"))");
    // With 3 the rule for "high" no longer holds, so the other rule of priority 2 decides, still
    // ahead of "low" with 7.
    EXPECT_EQ(run_at(*read, R"({"n": 3})", "level"), R"(String("high-too"))");
    // 0 meets no condition, so the fallback becomes the value.
    EXPECT_EQ(run_at(*read, R"({"n": 0})", "level"), R"(String("none"))");

    // The form keeps the rules as written.
    const auto* form = form_of<step_form::PriorityClassify>(*read);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->target, "level");
    EXPECT_EQ(form->fallback, "none");
    ASSERT_EQ(form->rules.size(), 4u);
    EXPECT_EQ(form->rules[0].priority, 7u);
    EXPECT_EQ(form->rules[0].label, "low");
    // This is the largest priority the range takes. One more would be refused when read, as the
    // error rows show.
    EXPECT_EQ(form->rules[1].priority, 4294967295u);
    EXPECT_EQ(form->rules[2].label, "high");
}

TEST(JsonRuleKinds, MappingByKeyMappingsAndFallback) {
    // The text stops before the closing brace of the element. Each variant below adds its own
    // ending, with or without a fallback, so that nothing else differs between them.
    constexpr std::string_view head =
        R"({"kind": "mapping-by-key", "sourceKey": "code", "targetKey": "name",
            "mappings": {"b": "Bravo", "a": {"x": 1}})";
    const auto without = read_step(std::string(head) + "}");
    ASSERT_TRUE(without.has_value()) << error_of(without);
    EXPECT_EQ(without->id, "builtin.mapping_by_key.name");
    EXPECT_EQ(run_at(*without, R"({"code": "b"})", "name"), R"(String("Bravo"))");
    // The mapped value is written as it is, whatever its type: "b" gives a string and "a" a whole
    // dictionary.
    EXPECT_EQ(run_at(*without, R"({"code": "a"})", "name"), R"(Dict({"x": Int(1)}))");
    // An unknown code without a fallback makes the step fail, and run_at then returns the error
    // text in place of a value. The text names the code that was looked up, not the source key.
    EXPECT_EQ(run_at(*without, R"({"code": "c"})", "name"), "key not found: c");

    // A null fallback is none; false is a fallback.
    const auto null_fallback = read_step(std::string(head) + R"(, "fallback": null})");
    ASSERT_TRUE(null_fallback.has_value()) << error_of(null_fallback);
    EXPECT_EQ(run_at(*null_fallback, R"({"code": "c"})", "name"), "key not found: c");
    const auto false_fallback = read_step(std::string(head) + R"(, "fallback": false})");
    ASSERT_TRUE(false_fallback.has_value()) << error_of(false_fallback);
    EXPECT_EQ(run_at(*false_fallback, R"({"code": "c"})", "name"), "Bool(false)");

    const auto* form = form_of<step_form::MappingByKey>(*false_fallback);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->source, "code");
    EXPECT_EQ(form->target, "name");
    // The fallback is optional, and what counts is whether it is there, not whether its value is
    // true. A test of the value alone would lose the false given here.
    ASSERT_TRUE(form->fallback.has_value());
    EXPECT_EQ(diagnostic_text(*form->fallback), "Bool(false)");
    std::string names;
    // The text lists "b" before "a", but the expected string starts with "a": the form goes
    // through its mappings by name and not in the order written.
    for (const auto& [name, value] : form->mappings) {
        names += name + "=" + diagnostic_text(value) + ";";
    }
    EXPECT_EQ(names, R"(a=Dict({"x": Int(1)});b=String("Bravo");)");
    // A null fallback is also recorded as none, so the form agrees with the run, which fails on an
    // unknown code instead of writing Null.
    EXPECT_FALSE(form_of<step_form::MappingByKey>(*null_fallback)->fallback.has_value());
}

// A table has to be present but may have no rows. Each of the five kinds then reads without error
// and still records its form.
TEST(JsonRuleKinds, EmptyTablesAreAccepted) {
    const std::string_view elements[] = {
        R"({"kind": "rules-to-tags", "targetKey": "t", "rules": []})",
        R"({"kind": "rules-to-objects", "targetKey": "t", "rules": []})",
        R"({"kind": "weighted-score", "targetKey": "t", "items": []})",
        R"({"kind": "priority-classify", "targetKey": "t", "fallback": "", "rules": []})",
        R"({"kind": "mapping-by-key", "sourceKey": "s", "targetKey": "t", "mappings": {}})",
    };
    // ASSERT ends the whole test at the first element that does not read, so the lines after the
    // loop can dereference their results without checking again.
    for (std::string_view element : elements) {
        const auto read = read_step(element);
        ASSERT_TRUE(read.has_value()) << error_of(read);
        EXPECT_TRUE(read->dsl_form.has_value()) << element;
    }
    // Three of the kinds are also run, against an empty context. The indices refer to the order of
    // the list above, so a new element belongs at its end. Without rules the tags are an empty
    // array, not a missing key.
    EXPECT_EQ(run_at(*read_step(elements[0]), "{}", "t"), "Array([])");
    // A sum over no items is zero, with the same type as any other score.
    EXPECT_EQ(run_at(*read_step(elements[2]), "{}", "t"), "Double(0.0)");
    // No rule can match in an empty table, so the fallback is the answer for any context.
    EXPECT_EQ(run_at(*read_step(elements[3]), "{}", "t"), R"(String(""))");
}

} // namespace
} // namespace velk
