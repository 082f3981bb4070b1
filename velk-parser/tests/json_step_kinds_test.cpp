// The builtin step kinds of a JSON flow that take plain members: which member
// fails first and how, the defaults of optional members, and a run of each
// kind's step to show its parameters arrived where they belong.

#include "json_step_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace velk {
namespace {

using steptest::error_of;
using steptest::read_and_run;
using steptest::read_kind;
using steptest::read_step;
using steptest::run_at;

// Feeds JSON elements, written out as text, to the step reader and compares the outcome as text.
// Most tests are tables. An error table pairs an element with the full message its read must give,
// and a run table adds a context and the value expected at the target key. Reading comes first: a
// step that was read can then be run against one or more contexts, and its id, title, kind and
// statement form can be looked at without a run. The expected messages say element 4 wherever no
// index is passed. The tests share no changing state, so their order is free.
struct ErrorRow {
    std::string_view json;
    std::string_view error;
};

// Compares the whole message, so a change of wording, element index or kind name fails the row.
// The check is EXPECT and not ASSERT: a failing row leaves the later ones running, and the
// streamed JSON tells which row it was.
void expect_errors(std::initializer_list<ErrorRow> rows) {
    for (const ErrorRow& row : rows) {
        EXPECT_EQ(error_of(read_step(row.json)), row.error) << row.json;
    }
}

// ------------------------------------------------------------ dispatch

TEST(JsonStepKinds, DispatchKnowsExactlyTheBuiltinKinds) {
    // An empty object is enough here, because the kind is passed as its own argument and not
    // looked up in the item.
    const json::JsonValue item = steptest::parsed("{}");
    // Besides plain names that this dispatcher does not handle, the list holds near misses: a
    // capital letter, underscores in place of hyphens, a trailing blank and the empty text. They
    // would be accepted if the lookup folded case, trimmed or normalised the name.
    for (std::string_view kind :
         {"set", "if", "let", "await", "group", "default", "for-each", "no-op", "Validate",
          "aggregate_sum", "compose_dict", "json_get", "arithmetic ", ""}) {
        EXPECT_FALSE(jsonflow::read_builtin_step_kind(item, kind, 0).has_value()) << kind;
    }
    // The item still lacks the members these kinds require, and yet a value is expected. The outer
    // result therefore tells only whether the kind was recognised; a failure to read the members
    // lies inside it. A kind added to the dispatcher is covered here only once its name is put
    // into this list.
    for (std::string_view kind :
         {"validate",          "type-cast",        "dict-pick",      "array-map",
          "dict-keys",         "arithmetic",       "math-round",     "math-clamp",
          "array-sort",        "dict-merge",       "string-join",    "array-slice",
          "string-split",      "array-unique",     "string-format",  "string-transform",
          "rules-to-tags",     "rules-to-objects", "weighted-score", "mapping-by-key",
          "priority-classify", "compose-dict",     "compose-array",  "aggregate-list"}) {
        EXPECT_TRUE(jsonflow::read_builtin_step_kind(item, kind, 0).has_value()) << kind;
    }
}

// The id is "builtin.", the kind with underscores for hyphens, a dot and the target key, so
// array-map with target "t" gives "builtin.array_map.t". Validate has no target key and ends in
// its source key instead. The title keeps the hyphenated kind as it stands in the JSON.
TEST(JsonStepKinds, ElementsComeFromTheKindsConstructor) {
    struct Row {
        std::string_view json;
        std::string_view id;
        std::string_view title;
    };
    // Each element holds just the members its kind requires, with empty lists or objects where
    // those are allowed. The rows thereby also show that optional members such as "decimals",
    // "order" or "separator" may be left out without an error.
    const Row rows[] = {
        {R"({"kind": "validate", "sourceKey": "s", "resultKey": "r", "errorsKey": "e",
             "rules": []})",
         "builtin.validate.s", "validate"},
        {R"({"kind": "array-map", "sourceKey": "s", "targetKey": "t", "field": "f"})",
         "builtin.array_map.t", "array-map"},
        {R"({"kind": "dict-keys", "sourceKey": "s", "targetKey": "t"})", "builtin.dict_keys.t",
         "dict-keys"},
        {R"({"kind": "dict-pick", "sourceKey": "s", "targetKey": "t", "keys": []})",
         "builtin.dict_pick.t", "dict-pick"},
        {R"({"kind": "type-cast", "sourceKey": "s", "targetKey": "t", "to": "int"})",
         "builtin.type_cast.t", "type-cast"},
        {R"({"kind": "arithmetic", "op": "add", "left": {"value": 1}, "right": {"value": 2},
             "targetKey": "t"})",
         "builtin.arithmetic.t", "arithmetic"},
        {R"({"kind": "array-sort", "sourceKey": "s", "targetKey": "t"})", "builtin.array_sort.t",
         "array-sort"},
        {R"({"kind": "dict-merge", "targetKey": "t", "sources": []})", "builtin.dict_merge.t",
         "dict-merge"},
        {R"({"kind": "math-clamp", "sourceKey": "s", "targetKey": "t"})", "builtin.math_clamp.t",
         "math-clamp"},
        {R"({"kind": "math-round", "sourceKey": "s", "targetKey": "t"})", "builtin.math_round.t",
         "math-round"},
        {R"({"kind": "array-slice", "sourceKey": "s", "targetKey": "t"})", "builtin.array_slice.t",
         "array-slice"},
        {R"({"kind": "string-join", "sourceKey": "s", "targetKey": "t"})", "builtin.string_join.t",
         "string-join"},
        {R"({"kind": "array-unique", "sourceKey": "s", "targetKey": "t"})",
         "builtin.array_unique.t", "array-unique"},
        {R"({"kind": "string-split", "sourceKey": "s", "targetKey": "t", "delimiter": ","})",
         "builtin.string_split.t", "string-split"},
        {R"({"kind": "string-format", "template": "x", "targetKey": "t", "bindings": {}})",
         "builtin.string_format.t", "string-format"},
        {R"({"kind": "string-transform", "sourceKey": "s", "targetKey": "t", "ops": []})",
         "builtin.string_transform.t", "string-transform"},
    };
    for (const Row& row : rows) {
        const auto read = read_step(row.json);
        // This has to be an ASSERT because the lines below dereference the result. It ends the
        // test at the first element that cannot be read, so the rows after it are not checked in
        // that run.
        ASSERT_TRUE(read.has_value()) << error_of(read);
        EXPECT_EQ(read->id, row.id);
        EXPECT_EQ(read->title, row.title);
        EXPECT_TRUE(std::holds_alternative<kind::Step>(read->kind)) << row.id;
        // Of these kinds only arithmetic keeps a statement form.
        EXPECT_EQ(read->dsl_form.has_value(), row.title == "arithmetic") << row.id;
        EXPECT_FALSE(read->label.has_value()) << row.id;
    }
}

// ------------------------------------------------------------ errors

TEST(JsonStepKinds, RequiredTextsFailInTheirOrder) {
    // Members are read in a fixed order and the first bad one ends the read. For validate that
    // order is sourceKey, resultKey, errorsKey and then rules. A member of the wrong type, such as
    // 5, null or ["s"], is reported as missing and not as invalid. The math-round row shows that
    // the order outranks the range check: decimals of 300 would be refused, but the absent
    // targetKey is named first.
    expect_errors({
        {R"({"kind": "validate"})", "element 4 (validate): missing field 'sourceKey'"},
        {R"({"kind": "validate", "sourceKey": 5})",
         "element 4 (validate): missing field 'sourceKey'"},
        {R"({"kind": "validate", "sourceKey": "a"})",
         "element 4 (validate): missing field 'resultKey'"},
        {R"({"kind": "validate", "sourceKey": "a", "resultKey": "r", "rules": []})",
         "element 4 (validate): missing field 'errorsKey'"},
        {R"({"kind": "array-map", "targetKey": "t", "field": "f"})",
         "element 4 (array-map): missing field 'sourceKey'"},
        {R"({"kind": "array-map", "sourceKey": "s", "targetKey": "t"})",
         "element 4 (array-map): missing field 'field'"},
        {R"({"kind": "dict-keys", "sourceKey": "s", "targetKey": null})",
         "element 4 (dict-keys): missing field 'targetKey'"},
        {R"({"kind": "dict-pick", "targetKey": "t", "keys": 5})",
         "element 4 (dict-pick): missing field 'sourceKey'"},
        {R"({"kind": "type-cast", "sourceKey": "s", "to": "int"})",
         "element 4 (type-cast): missing field 'targetKey'"},
        {R"({"kind": "type-cast", "sourceKey": "s", "targetKey": "t", "to": 1})",
         "element 4 (type-cast): missing field 'to'"},
        {R"({"kind": "array-sort", "targetKey": "t"})",
         "element 4 (array-sort): missing field 'sourceKey'"},
        {R"({"kind": "dict-merge"})", "element 4 (dict-merge): missing field 'targetKey'"},
        {R"({"kind": "math-clamp", "sourceKey": "s", "min": 1})",
         "element 4 (math-clamp): missing field 'targetKey'"},
        {R"({"kind": "math-round", "sourceKey": "s", "decimals": 300})",
         "element 4 (math-round): missing field 'targetKey'"},
        {R"({"kind": "array-slice", "sourceKey": ["s"], "targetKey": "t"})",
         "element 4 (array-slice): missing field 'sourceKey'"},
        {R"({"kind": "string-join", "sourceKey": "s"})",
         "element 4 (string-join): missing field 'targetKey'"},
        {R"({"kind": "array-unique", "targetKey": "t"})",
         "element 4 (array-unique): missing field 'sourceKey'"},
        {R"({"kind": "string-split", "sourceKey": "s", "targetKey": "t"})",
         "element 4 (string-split): missing field 'delimiter'"},
        {R"({"kind": "string-split", "sourceKey": "s", "targetKey": "t", "delimiter": 0})",
         "element 4 (string-split): missing field 'delimiter'"},
        {R"({"kind": "string-format", "targetKey": "t"})",
         "element 4 (string-format): missing field 'template'"},
        {R"({"kind": "string-format", "template": "x"})",
         "element 4 (string-format): missing field 'targetKey'"},
        {R"({"kind": "string-transform", "sourceKey": "s", "ops": []})",
         "element 4 (string-transform): missing field 'targetKey'"},
    });
}

// The kind is passed separately, since an item that is no object cannot carry a "kind" member. The
// string item spells the very name of the wanted member, and must still count as lacking it. The
// result is the ordinary missing field error and not one of its own about the item's type.
TEST(JsonStepKinds, AnItemThatIsNoObjectLacksEveryMember) {
    EXPECT_EQ(error_of(read_kind("dict-keys", R"("sourceKey")")),
              "element 4 (dict-keys): missing field 'sourceKey'");
    EXPECT_EQ(error_of(read_kind("dict-merge", "[1, 2]")),
              "element 4 (dict-merge): missing field 'targetKey'");
}

TEST(JsonStepKinds, RequiredListsAndObjectsAndTheirItems) {
    // Two failures are kept apart. A list or object that is absent or of another type is a missing
    // field, while a wrong item inside it is an invalid value named by its zero-based position. In
    // ["a", 1, true] the first wrong item is 1, so the message says keys[1] and the third item is
    // never reported. A binding has no position; its message gives the bare binding name, without
    // "bindings" before it.
    expect_errors({
        {R"({"kind": "validate", "sourceKey": "a", "resultKey": "r", "errorsKey": "e"})",
         "element 4 (validate): missing field 'rules'"},
        {R"({"kind": "validate", "sourceKey": "a", "resultKey": "r", "errorsKey": "e",
             "rules": {}})",
         "element 4 (validate): missing field 'rules'"},
        {R"({"kind": "dict-pick", "sourceKey": "s", "targetKey": "t"})",
         "element 4 (dict-pick): missing field 'keys'"},
        {R"({"kind": "dict-pick", "sourceKey": "s", "targetKey": "t", "keys": "a"})",
         "element 4 (dict-pick): missing field 'keys'"},
        {R"({"kind": "dict-pick", "sourceKey": "s", "targetKey": "t", "keys": ["a", 1, true]})",
         "element 4: invalid value for 'keys[1]': expected string"},
        {R"({"kind": "dict-merge", "targetKey": "t"})",
         "element 4 (dict-merge): missing field 'sources'"},
        {R"({"kind": "dict-merge", "targetKey": "t", "sources": [null]})",
         "element 4: invalid value for 'sources[0]': expected string"},
        {R"({"kind": "string-transform", "sourceKey": "s", "targetKey": "t"})",
         "element 4 (string-transform): missing field 'ops'"},
        {R"({"kind": "string-transform", "sourceKey": "s", "targetKey": "t",
             "ops": ["trim", "slug", 3]})",
         "element 4: invalid value for 'ops[2]': expected string"},
        {R"({"kind": "string-format", "template": "x", "targetKey": "t"})",
         "element 4 (string-format): missing field 'bindings'"},
        {R"({"kind": "string-format", "template": "x", "targetKey": "t", "bindings": []})",
         "element 4 (string-format): missing field 'bindings'"},
        // Bindings are visited in name order: a before b.
        {R"({"kind": "string-format", "template": "x", "targetKey": "t",
             "bindings": {"b": 1, "a": 2}})",
         "element 4: invalid value for 'a': expected string"},
        {R"({"kind": "string-format", "template": "x", "targetKey": "t",
             "bindings": {"a": "k", "b": null}})",
         "element 4: invalid value for 'b': expected string"},
    });
}

// A text that is present but unknown is an invalid value and is quoted in the message, even when
// it is empty. Only an absent member is reported as missing here, as the last row shows for "op".
// Case counts, so "Int" and "Add" are refused although "int" and "add" are known words.
TEST(JsonStepKinds, WordsAreMatchedExactly) {
    expect_errors({
        {R"({"kind": "type-cast", "sourceKey": "s", "targetKey": "t", "to": "Int"})",
         "element 4: invalid value for 'to': unknown cast target 'Int'"},
        {R"({"kind": "type-cast", "sourceKey": "s", "targetKey": "t", "to": ""})",
         "element 4: invalid value for 'to': unknown cast target ''"},
        // The operation is checked before anything else is looked at.
        {R"({"kind": "arithmetic", "op": "pow"})",
         "element 4: invalid value for 'op': unknown arithmetic op 'pow'"},
        {R"({"kind": "arithmetic", "op": "Add", "left": {"value": 1}, "right": {"value": 1},
             "targetKey": "t"})",
         "element 4: invalid value for 'op': unknown arithmetic op 'Add'"},
        {R"({"kind": "arithmetic", "left": {"value": 1}})",
         "element 4 (arithmetic): missing field 'op'"},
    });
}

// The kind in parentheses tells how an operand failed. An absent operand is reported under
// "condition", while one that is present but yields neither a text key nor a value is reported
// under "condition-operand". A bare 2 falls into the second group, since a literal has to be
// wrapped as {"value": 2}. The left operand is read before the right one.
TEST(JsonStepKinds, OperandsFailWithTheConditionKinds) {
    expect_errors({
        {R"({"kind": "arithmetic", "op": "add", "right": {"value": 1}, "targetKey": "t"})",
         "element 4 (condition): missing field 'left'"},
        {R"({"kind": "arithmetic", "op": "add", "left": {"key": 7}, "targetKey": "t"})",
         "element 4 (condition-operand): missing field 'left'"},
        {R"({"kind": "arithmetic", "op": "add", "left": {"key": "a"}, "targetKey": "t"})",
         "element 4 (condition): missing field 'right'"},
        {R"({"kind": "arithmetic", "op": "div", "left": {"key": "a"}, "right": 2})",
         "element 4 (condition-operand): missing field 'right'"},
        // The target comes after the operands.
        {R"({"kind": "arithmetic", "op": "mul", "left": {"key": "a"}, "right": {"value": 2}})",
         "element 4 (arithmetic): missing field 'targetKey'"},
    });
}

// In each rule "op" is read before "right": {"op": "or"} has no operand, yet the message is about
// the op. A missing op, or a rule that is no object, is reported with the index of the rule, but
// an unknown op is quoted without one. The words "and" and "or" are no rule ops; a rule compares
// one value with one operand.
TEST(JsonStepKinds, ValidateRulesFailWithTheirPosition) {
    // The text stops right after "rules": so that a row holds nothing but the list. The loop below
    // appends the list and the closing brace of the element. The other required members are
    // already in place, which leaves the rules as the only possible cause of an error.
    constexpr std::string_view head =
        R"({"kind": "validate", "sourceKey": "a", "resultKey": "r", "errorsKey": "e", "rules": )";
    const ErrorRow rows[] = {
        {R"([{"right": {"value": 1}}])", "element 4 (validate): missing field 'rules[0].op'"},
        {R"([{"op": 5, "right": {"value": 1}}])",
         "element 4 (validate): missing field 'rules[0].op'"},
        {R"([{"op": "==", "right": {"value": 1}}, "=="])",
         "element 4 (validate): missing field 'rules[1].op'"},
        {R"([{"op": "and", "right": {"value": 1}}])",
         "element 4: invalid value for 'op': unknown op 'and'"},
        {R"([{"op": "or"}])", "element 4: invalid value for 'op': unknown op 'or'"},
        {R"([{"op": "=>"}])", "element 4: invalid value for 'op': unknown op '=>'"},
        // Operand errors name no rule.
        {R"([{"op": "in", "right": {"value": []}}, {"op": "<"}])",
         "element 4 (condition): missing field 'right'"},
        {R"([{"op": "!=", "right": {"left": 1}}])",
         "element 4 (condition-operand): missing field 'right'"},
    };
    for (const ErrorRow& row : rows) {
        const std::string json = std::string(head) + std::string(row.json) + "}";
        EXPECT_EQ(error_of(read_step(json)), row.error) << row.json;
    }
}

// Cutting a number to eight bits would go unnoticed, which is why these values were worth a test:
// 300 would turn into 44 and 256 into 0. A value outside 0 to 255 has to stop the read. This
// differs from decimals of the wrong type, which are ignored in favour of the default.
TEST(JsonStepKinds, OutOfRangeDecimalsAreRefusedNotCut) {
    constexpr std::string_view head = R"({"kind": "math-round", "sourceKey": "s", "targetKey": "t",
                                          "decimals": )";
    EXPECT_EQ(error_of(read_step(std::string(head) + "300}")),
              "element 4: invalid value for 'decimals': out of range '300' (expected 0 to 255)");
    EXPECT_EQ(error_of(read_step(std::string(head) + "256}")),
              "element 4: invalid value for 'decimals': out of range '256' (expected 0 to 255)");
    // The largest unsigned 64-bit number has all its low eight bits set, so cutting it would give
    // 255, a value that is allowed. The check must therefore be made on the full width, and the
    // message must print the number undamaged.
    EXPECT_EQ(error_of(read_step(std::string(head) + "18446744073709551615}")),
              "element 4: invalid value for 'decimals': out of range '18446744073709551615' "
              "(expected 0 to 255)");
    // The upper bound belongs to the range. Only the read is checked, not a rounding to that many
    // places.
    EXPECT_TRUE(read_step(std::string(head) + "255}").has_value());
}

// The index given to read_step has to reach both forms of message, the one for an invalid value
// and the one for a missing field. The second read takes it through the operand reader, whose
// messages replace the kind name but must keep the index.
TEST(JsonStepKinds, ErrorsCarryTheElementIndex) {
    const auto read = read_step(R"({"kind": "dict-pick", "sourceKey": "s", "targetKey": "t",
                                    "keys": [1]})",
                                2001);
    EXPECT_EQ(error_of(read), "element 2001: invalid value for 'keys[0]': expected string");
    const auto operand = read_step(R"({"kind": "arithmetic", "op": "sub"})", 3500);
    EXPECT_EQ(error_of(operand), "element 3500 (condition): missing field 'left'");
}

// ------------------------------------------------------------ runs and defaults

struct RunRow {
    std::string_view json;    // the element
    std::string_view context; // the context before the run
    std::string_view result;  // the diagnostic text at "out" afterwards
};

// Looks for the result at "out", so each row's element must name that as its target. The
// diagnostic text includes the type of the value, which lets a row tell Int(3) from Double(3.0)
// and not just compare the numbers.
void expect_runs(std::initializer_list<RunRow> rows) {
    for (const RunRow& row : rows) {
        EXPECT_EQ(read_and_run(row.json, row.context, "out"), row.result) << row.json;
    }
}

// With 0 decimals the result is an Int, with more it is a Double: 1.237 at 2 decimals becomes
// 1.24, at 0 it becomes Int(1). Mode words are matched exactly, so "FLOOR" falls back to rounding
// and 2.5 gives 3 where "floor" would give 2. Flooring goes towards minus infinity, -1.5 to -2,
// and works on the chosen place, so 1.29 at 1 decimal gives 1.2.
TEST(JsonStepKinds, MathRoundDecimalsAndMode) {
    expect_runs({
        // Any other mode text, and no text, rounds half away from zero.
        {R"({"kind": "math-round", "sourceKey": "v", "targetKey": "out", "decimals": 2,
             "mode": "half-up"})",
         R"({"v": 1.237})", "Double(1.24)"},
        {R"({"kind": "math-round", "sourceKey": "v", "targetKey": "out", "mode": 3})",
         R"({"v": 2.5})", "Int(3)"},
        {R"({"kind": "math-round", "sourceKey": "v", "targetKey": "out", "mode": "FLOOR"})",
         R"({"v": 2.5})", "Int(3)"},
        {R"({"kind": "math-round", "sourceKey": "v", "targetKey": "out", "mode": "floor"})",
         R"({"v": -1.5})", "Int(-2)"},
        {R"({"kind": "math-round", "sourceKey": "v", "targetKey": "out", "mode": "ceil"})",
         R"({"v": -1.5})", "Int(-1)"},
        {R"({"kind": "math-round", "sourceKey": "v", "targetKey": "out", "mode": "trunc"})",
         R"({"v": 1.5})", "Int(1)"},
        {R"({"kind": "math-round", "sourceKey": "v", "targetKey": "out", "mode": "round"})",
         R"({"v": -1.5})", "Int(-2)"},
        // Decimals that are no unsigned integer count as absent: 0.
        {R"({"kind": "math-round", "sourceKey": "v", "targetKey": "out", "decimals": 2.0})",
         R"({"v": 1.237})", "Int(1)"},
        {R"({"kind": "math-round", "sourceKey": "v", "targetKey": "out", "decimals": -1})",
         R"({"v": 1.237})", "Int(1)"},
        {R"({"kind": "math-round", "sourceKey": "v", "targetKey": "out", "decimals": "2"})",
         R"({"v": 1.237})", "Int(1)"},
        {R"({"kind": "math-round", "sourceKey": "v", "targetKey": "out", "decimals": 1,
             "mode": "floor"})",
         R"({"v": 1.29})", "Double(1.2)"},
    });
}

// The result is a Double even when the value and both bounds are integers, and also when the value
// passes through unchanged. Each bound stands alone: with "min" given as the text "0" only the
// upper bound of 10 is in force, so -100 stays. Without "max" a value as large as 1e300 is kept.
TEST(JsonStepKinds, MathClampBounds) {
    expect_runs({
        {R"({"kind": "math-clamp", "sourceKey": "v", "targetKey": "out", "min": 0, "max": 10})",
         R"({"v": -5})", "Double(0.0)"},
        {R"({"kind": "math-clamp", "sourceKey": "v", "targetKey": "out", "min": 0, "max": 10})",
         R"({"v": 50})", "Double(10.0)"},
        // A bound that is no number is open.
        {R"({"kind": "math-clamp", "sourceKey": "v", "targetKey": "out", "min": "0",
             "max": 10})",
         R"({"v": -100})", "Double(-100.0)"},
        {R"({"kind": "math-clamp", "sourceKey": "v", "targetKey": "out", "min": -1.5})",
         R"({"v": 1e300})", "Double(1e300)"},
        {R"({"kind": "math-clamp", "sourceKey": "v", "targetKey": "out", "min": -1.5})",
         R"({"v": -2})", "Double(-1.5)"},
    });
}

// The offset skips items and the limit then counts what is kept: offset 1 and limit 2 turn 1 to 5
// into 2 and 3. A limit of 0 is a real count and gives an empty array, unlike an absent or
// negative one, which takes the rest. An offset of 3.5 is no integer and is ignored, so that slice
// starts at the first item.
TEST(JsonStepKinds, ArraySliceOffsetAndLimit) {
    constexpr std::string_view items = R"({"a": [1, 2, 3, 4, 5]})";
    expect_runs({
        {R"({"kind": "array-slice", "sourceKey": "a", "targetKey": "out", "offset": 1,
             "limit": 2})",
         items, "Array([Int(2), Int(3)])"},
        {R"({"kind": "array-slice", "sourceKey": "a", "targetKey": "out", "offset": 1,
             "limit": -1})",
         items, "Array([Int(2), Int(3), Int(4), Int(5)])"},
        {R"({"kind": "array-slice", "sourceKey": "a", "targetKey": "out", "offset": 3.5,
             "limit": 2})",
         items, "Array([Int(1), Int(2)])"},
        {R"({"kind": "array-slice", "sourceKey": "a", "targetKey": "out", "limit": 0})", items,
         "Array([])"},
        {R"({"kind": "array-slice", "sourceKey": "a", "targetKey": "out"})", items,
         "Array([Int(1), Int(2), Int(3), Int(4), Int(5)])"},
    });
}

// An integer written with a minus sign is never a count, -0 no more than -1:
// each member that takes a count treats it as it treats any negative value.
TEST(JsonStepKinds, MinusZeroIsNoCount) {
    constexpr std::string_view items = R"({"a": [1, 2, 3]})";
    // The numbers are handed over as JSON text, because the minus sign of -0 has to reach the
    // parser. Written as a C++ integer, -0 would be plain 0 and the case would be lost.
    const auto slice = [](std::string_view members) {
        return R"({"kind": "array-slice", "sourceKey": "a", "targetKey": "out", )" +
               std::string(members) + "}";
    };
    // Builds an element with a single rule that gives "hit" when n is greater than 1 and has "f"
    // as its fallback. Only the priority varies, so a refusal can come from nothing else. The
    // adjacent literals are joined before the string is appended.
    const auto classify = [](std::string_view priority) {
        return R"({"kind": "priority-classify", "targetKey": "out", "fallback": "f", "rules": [)"
               R"({"priority": )" +
               std::string(priority) +
               R"(, "condition": {"op": ">", "left": {"key": "n"}, "right": {"value": 1}},)"
               R"( "label": "hit"}]})";
    };
    // The JSON is held as std::string because the lambdas build it at run time. A string_view
    // would point into a temporary that is gone once the array has been initialised. The contexts
    // and results are literals and can stay views.
    const struct {
        std::string json;
        std::string_view context;
        std::string_view result;
    } rows[] = {
        // "limit": a negative integer means no limit, a zero an empty slice.
        {slice(R"("limit": -0)"), items, "Array([Int(1), Int(2), Int(3)])"},
        {slice(R"("limit": -1)"), items, "Array([Int(1), Int(2), Int(3)])"},
        {slice(R"("limit": 0)"), items, "Array([])"},
        // "offset": a negative integer counts as absent, from the start.
        {slice(R"("offset": -0, "limit": 1)"), items, "Array([Int(1)])"},
        {slice(R"("offset": 1, "limit": 1)"), items, "Array([Int(2)])"},
        // "priority": a negative integer is refused like a missing one.
        {classify("-0"), "{}", "element 4 (priority-classify): missing field 'rules[0].priority'"},
        {classify("-1"), "{}", "element 4 (priority-classify): missing field 'rules[0].priority'"},
        {classify("0"), R"({"n": 2})", R"(String("hit"))"},
    };
    for (const auto& row : rows) {
        // The expected text is either a value or an error: when the element cannot be read,
        // read_and_run gives the error message in place of a result. That lets the refused
        // priorities share a table with the slices.
        EXPECT_EQ(read_and_run(row.json, row.context, "out"), row.result) << row.json;
    }
}

// Only the exact word "desc" reverses the order. "DESC" and "descending" raise no error and sort
// ascending, as an absent "order" does. With "by" the records are compared by that field and moved
// as a whole.
TEST(JsonStepKinds, ArraySortByAndOrder) {
    // Both inputs are in neither ascending nor descending order, so a step that merely copied its
    // source would fail in both directions.
    constexpr std::string_view records = R"({"a": [{"n": 2}, {"n": 1}, {"n": 3}]})";
    constexpr std::string_view numbers = R"({"a": [3, 1, 2]})";
    expect_runs({
        {R"({"kind": "array-sort", "sourceKey": "a", "targetKey": "out", "by": "n"})", records,
         R"(Array([Dict({"n": Int(1)}), Dict({"n": Int(2)}), Dict({"n": Int(3)})]))"},
        {R"({"kind": "array-sort", "sourceKey": "a", "targetKey": "out", "by": "n",
             "order": "desc"})",
         records, R"(Array([Dict({"n": Int(3)}), Dict({"n": Int(2)}), Dict({"n": Int(1)})]))"},
        // "by" that is no text is absent: the items themselves count.
        {R"({"kind": "array-sort", "sourceKey": "a", "targetKey": "out", "by": 5})", numbers,
         "Array([Int(1), Int(2), Int(3)])"},
        {R"({"kind": "array-sort", "sourceKey": "a", "targetKey": "out", "order": "DESC"})",
         numbers, "Array([Int(1), Int(2), Int(3)])"},
        {R"({"kind": "array-sort", "sourceKey": "a", "targetKey": "out",
             "order": "descending"})",
         numbers, "Array([Int(1), Int(2), Int(3)])"},
        {R"({"kind": "array-sort", "sourceKey": "a", "targetKey": "out", "order": "desc"})",
         numbers, "Array([Int(3), Int(2), Int(1)])"},
    });
}

// The default separator is a comma and a blank, and it also stands in for one that is no text. An
// empty text is a given value and not an absent one: it joins x, y and z to "xyz".
TEST(JsonStepKinds, StringJoinSeparator) {
    constexpr std::string_view items = R"({"a": ["x", "y", "z"]})";
    expect_runs({
        {R"({"kind": "string-join", "sourceKey": "a", "targetKey": "out"})", items,
         R"(String("x, y, z"))"},
        {R"({"kind": "string-join", "sourceKey": "a", "targetKey": "out", "separator": 1})", items,
         R"(String("x, y, z"))"},
        {R"({"kind": "string-join", "sourceKey": "a", "targetKey": "out", "separator": ""})", items,
         R"(String("xyz"))"},
        {R"({"kind": "string-join", "sourceKey": "a", "targetKey": "out", "separator": "/"})",
         items, R"(String("x/y/z"))"},
    });
}

// Splitting keeps empty parts, so the comma at the end of " a , b," yields a third, empty text.
// Trimming works on the parts after the split and does not drop those that are empty. Only the
// boolean true switches it on; the text "true" is ignored. An empty delimiter passes as present
// and cuts around each character, so "ab" gives four parts, the first and last of them empty.
TEST(JsonStepKinds, StringSplitDelimiterAndTrim) {
    constexpr std::string_view text = R"({"s": " a , b,"})";
    expect_runs({
        {R"({"kind": "string-split", "sourceKey": "s", "targetKey": "out", "delimiter": ","})",
         text, R"(Array([String(" a "), String(" b"), String("")]))"},
        {R"({"kind": "string-split", "sourceKey": "s", "targetKey": "out", "delimiter": ",",
             "trim": "true"})",
         text, R"(Array([String(" a "), String(" b"), String("")]))"},
        {R"({"kind": "string-split", "sourceKey": "s", "targetKey": "out", "delimiter": ",",
             "trim": true})",
         text, R"(Array([String("a"), String("b"), String("")]))"},
        {R"({"kind": "string-split", "sourceKey": "s", "targetKey": "out", "delimiter": ""})",
         R"({"s": "ab"})", R"(Array([String(""), String("a"), String("b"), String("")]))"},
    });
}

// A binding maps a placeholder name to a path in the context, not to the text itself; "p.age" goes
// into the nested object and its number 36 is written out as text. The first row lists b before a
// in the JSON, so it would fail if the bindings were applied as written. Without bindings the
// template comes out unchanged.
TEST(JsonStepKinds, StringFormatAppliesBindingsInNameOrder) {
    // "{a}" becomes the text "{b}", which the binding of b fills afterwards;
    // the other way round "{b}" would stay.
    expect_runs({
        {R"({"kind": "string-format", "template": "<{a}>", "targetKey": "out",
             "bindings": {"b": "second", "a": "first"}})",
         R"({"first": "{b}", "second": "B"})", R"(String("<B>"))"},
        {R"({"kind": "string-format", "template": "{name} ist {age}", "targetKey": "out",
             "bindings": {"name": "p.name", "age": "p.age"}})",
         R"({"p": {"name": "Ada", "age": 36}})", R"(String("Ada ist 36"))"},
        {R"({"kind": "string-format", "template": "fix", "targetKey": "out", "bindings": {}})",
         "{}", R"(String("fix"))"},
    });
}

// The first two rows use the same source to make the order visible. Trimming first takes "  abc "
// to "abc", then "ABC", then "AB". Truncating first keeps just the two leading blanks, which the
// trim then removes, leaving an empty text. The length of truncate is part of the op text, after
// the colon. An empty list hands the source on as it is.
TEST(JsonStepKinds, StringTransformAppliesOpsInOrder) {
    expect_runs({
        {R"({"kind": "string-transform", "sourceKey": "s", "targetKey": "out",
             "ops": ["trim", "uppercase", "truncate:2"]})",
         R"({"s": "  abc "})", R"(String("AB"))"},
        {R"({"kind": "string-transform", "sourceKey": "s", "targetKey": "out",
             "ops": ["truncate:2", "trim"]})",
         R"({"s": "  abc "})", R"(String(""))"},
        {R"({"kind": "string-transform", "sourceKey": "s", "targetKey": "out", "ops": []})",
         R"({"s": "Same"})", R"(String("Same"))"},
    });
}

// A picked key that the source lacks, here "zz", is left out and not filled with Null. In a merge
// the later source wins: b is 2 with sources x, y and 1 with y, x, while a comes through from x
// either way. The keys of {"b": 0, "a": 0} come out in name order and not as written.
TEST(JsonStepKinds, DictionaryKindsRun) {
    expect_runs({
        {R"({"kind": "dict-pick", "sourceKey": "d", "targetKey": "out",
             "keys": ["b", "zz", "a"]})",
         R"({"d": {"a": 1, "b": 2, "c": 3}})", R"(Dict({"a": Int(1), "b": Int(2)}))"},
        {R"({"kind": "dict-pick", "sourceKey": "d", "targetKey": "out", "keys": []})",
         R"({"d": {"a": 1}})", "Dict({})"},
        {R"({"kind": "dict-merge", "targetKey": "out", "sources": ["x", "y"]})",
         R"({"x": {"a": 1, "b": 1}, "y": {"b": 2}})", R"(Dict({"a": Int(1), "b": Int(2)}))"},
        {R"({"kind": "dict-merge", "targetKey": "out", "sources": ["y", "x"]})",
         R"({"x": {"a": 1, "b": 1}, "y": {"b": 2}})", R"(Dict({"a": Int(1), "b": Int(1)}))"},
        {R"({"kind": "dict-keys", "sourceKey": "d", "targetKey": "out"})",
         R"({"d": {"b": 0, "a": 0}})", R"(Array([String("a"), String("b")]))"},
    });
}

// The map keeps the length of the array: a record without the field gives Null, and an item that
// is no record, such as 5, passes through unchanged. Unique keeps the first occurrence in its
// place and compares type as well as value, so Int(1) and Double(1.0) both stay while the second
// "x" and the second 1 are dropped.
TEST(JsonStepKinds, ArrayKindsRun) {
    expect_runs({
        {R"({"kind": "array-map", "sourceKey": "a", "targetKey": "out", "field": "n"})",
         R"({"a": [{"m": 1}, 5, {"n": "x"}]})", R"(Array([Null, Int(5), String("x")]))"},
        {R"({"kind": "array-unique", "sourceKey": "a", "targetKey": "out"})",
         R"({"a": ["x", 1, "x", 1.0, 1]})", R"(Array([String("x"), Int(1), Double(1.0)]))"},
    });
}

TEST(JsonStepKinds, TypeCastTargets) {
    expect_runs({
        {R"({"kind": "type-cast", "sourceKey": "v", "targetKey": "out", "to": "int"})",
         R"({"v": "42"})", "Int(42)"},
        {R"({"kind": "type-cast", "sourceKey": "v", "targetKey": "out", "to": "double"})",
         R"({"v": 2})", "Double(2.0)"},
        {R"({"kind": "type-cast", "sourceKey": "v", "targetKey": "out", "to": "bool"})",
         R"({"v": "Ja"})", "Bool(true)"},
        {R"({"kind": "type-cast", "sourceKey": "v", "targetKey": "out", "to": "string"})",
         R"({"v": 7})", R"(String("7"))"},
    });
}

// Subtraction and division are used because swapped operands would show: 10 - 4 gives 6 and not
// -6, and 1 / 4 gives 0.25 and not 4. Between these two rows the key and the literal also change
// sides. Integers subtract to an Int, while this division of two integers gives a Double.
TEST(JsonStepKinds, ArithmeticKeepsLeftAndRightApart) {
    expect_runs({
        {R"({"kind": "arithmetic", "op": "sub", "left": {"key": "a"}, "right": {"value": 4},
             "targetKey": "out"})",
         R"({"a": 10})", "Int(6)"},
        {R"({"kind": "arithmetic", "op": "div", "left": {"value": 1}, "right": {"key": "b"},
             "targetKey": "out"})",
         R"({"b": 4})", "Double(0.25)"},
        // A non-text "key" is passed over for "value".
        {R"({"kind": "arithmetic", "op": "mul", "left": {"key": 3, "value": 3},
             "right": {"value": 2.5}, "targetKey": "out"})",
         "{}", "Double(7.5)"},
    });
}

// Besides the runnable step, the element keeps a form in which its parts can be looked up. The
// operands differ in nature on purpose: the left must come back as a key with its dotted path in
// one piece, the right as a literal that is still an integer. The pointer checks are ASSERTs
// because the lines after them dereference the pointers.
TEST(JsonStepKinds, ArithmeticRecordsItsStatementForm) {
    const auto read = read_step(R"({"kind": "arithmetic", "op": "div", "left": {"key": "a.b"},
                                    "right": {"value": 3}, "targetKey": "out"})");
    ASSERT_TRUE(read.has_value()) << error_of(read);
    const auto* form = steptest::form_of<step_form::Arithmetic>(*read);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->target, "out");
    EXPECT_EQ(form->op, ArithOp::Div);
    ASSERT_NE(form->left.as_key(), nullptr);
    EXPECT_EQ(form->left.as_key()->path, "a.b");
    ASSERT_NE(form->right.as_literal(), nullptr);
    EXPECT_EQ(diagnostic_text(*form->right.as_literal()), "Int(3)");
}

// A rule puts the source value on the left of its op and the operand on the right, which may be a
// literal or a key of the context. The rules do not stop at the first failure: their messages are
// collected in rule order under errorsKey, while resultKey gets the overall verdict.
TEST(JsonStepKinds, ValidateRunsItsRulesWithTheirMessages) {
    constexpr std::string_view element =
        R"({"kind": "validate", "sourceKey": "age", "resultKey": "ok", "errorsKey": "why",
            "rules": [{"op": ">=", "right": {"value": 18}},
                      {"op": "<", "right": {"key": "limit"}, "message": "zu alt"},
                      {"op": "!=", "right": {"value": 15}, "message": 7}]})";
    const auto read = read_step(element);
    ASSERT_TRUE(read.has_value()) << error_of(read);
    // With these numbers all three rules fail: 15 is not at least 18, not below the limit of 10,
    // and not different from 15. The list of messages must therefore have three entries, which
    // shows the default message on both sides of the given one.
    constexpr std::string_view context = R"({"age": 15, "limit": 10})";
    EXPECT_EQ(run_at(*read, context, "ok"), "Bool(false)");
    // A message that is no text, or none, is "Ungültig".
    EXPECT_EQ(run_at(*read, context, "why"),
              R"(Array([String("Ungültig"), String("zu alt"), String("Ungültig")]))");
    // The same step is run again with another context. Here 20 is at least 18, below 30 and
    // different from 15, so a verdict left over from the runs before would show.
    EXPECT_EQ(run_at(*read, R"({"age": 20, "limit": 30})", "ok"), "Bool(true)");

    // Without rules nothing can fail, so the verdict is true even though the context has no "a" at
    // all. The error list is still written, as an empty array, and readers of "why" find a value
    // there.
    const auto no_rules = read_step(R"({"kind": "validate", "sourceKey": "a", "resultKey": "ok",
                                        "errorsKey": "why", "rules": []})");
    ASSERT_TRUE(no_rules.has_value()) << error_of(no_rules);
    EXPECT_EQ(run_at(*no_rules, "{}", "ok"), "Bool(true)");
    EXPECT_EQ(run_at(*no_rules, "{}", "why"), "Array([])");
}

TEST(JsonStepKinds, KeysAreTakenAsWritten) {
    // No trimming and no path check: an empty target and a blank source work.
    const auto read = read_step(R"({"kind": "dict-keys", "sourceKey": " d ", "targetKey": ""})");
    ASSERT_TRUE(read.has_value()) << error_of(read);
    // The empty target key adds nothing after the last dot, so the id ends in it.
    EXPECT_EQ(read->id, "builtin.dict_keys.");
    // The source is found only if the blanks around "d" are kept, and the result is then looked up
    // under the empty key.
    EXPECT_EQ(run_at(*read, R"({" d ": {"k": 1}})", ""), R"(Array([String("k")]))");
}

} // namespace
} // namespace velk
