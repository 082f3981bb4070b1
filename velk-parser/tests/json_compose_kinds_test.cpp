// The composition and aggregation kinds of a JSON flow: compose-dict,
// compose-array and aggregate-list.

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

struct ErrorRow {
    std::string_view json;
    std::string_view error;
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the JSON text in the
// message tells which row failed.
void expect_errors(std::initializer_list<ErrorRow> rows) {
    for (const ErrorRow& row : rows) {
        EXPECT_EQ(error_of(read_step(row.json)), row.error) << row.json;
    }
}

// A value of the wrong type is reported as missing here, not as invalid: an object for "from", a
// number for "key" and null for "as" all give "missing field". The path names the entry by its
// zero-based index, so a second pair without "as" gives 'from[1].as'.
TEST(JsonComposeKinds, ComposeDictErrors) {
    expect_errors({
        {R"({"kind": "compose-dict", "from": []})",
         "element 4 (compose-dict): missing field 'targetKey'"},
        {R"({"kind": "compose-dict", "targetKey": "t"})",
         "element 4 (compose-dict): missing field 'from'"},
        {R"({"kind": "compose-dict", "targetKey": "t", "from": {"key": "a", "as": "b"}})",
         "element 4 (compose-dict): missing field 'from'"},
        {R"({"kind": "compose-dict", "targetKey": "t",
             "from": [{"key": "a", "as": "x"}, {"key": "b"}]})",
         "element 4 (compose-dict): missing field 'from[1].as'"},
        // Lacking both, the key is reported.
        {R"({"kind": "compose-dict", "targetKey": "t", "from": [{}]})",
         "element 4 (compose-dict): missing field 'from[0].key'"},
        {R"({"kind": "compose-dict", "targetKey": "t", "from": ["a"]})",
         "element 4 (compose-dict): missing field 'from[0].key'"},
        {R"({"kind": "compose-dict", "targetKey": "t", "from": [{"key": 1, "as": "x"}]})",
         "element 4 (compose-dict): missing field 'from[0].key'"},
        {R"({"kind": "compose-dict", "targetKey": "t", "from": [{"key": "a", "as": null}]})",
         "element 4 (compose-dict): missing field 'from[0].as'"},
    });
}

// Unlike the pairs of compose-dict, a list entry of the wrong type is an invalid value. The first
// bad entry decides: in ["a", 2, null] the number at index 1 is reported and the null at index 2
// is not.
TEST(JsonComposeKinds, ComposeArrayErrors) {
    expect_errors({
        {R"({"kind": "compose-array", "keys": []})",
         "element 4 (compose-array): missing field 'targetKey'"},
        {R"({"kind": "compose-array", "targetKey": "t"})",
         "element 4 (compose-array): missing field 'keys'"},
        {R"({"kind": "compose-array", "targetKey": "t", "keys": "a"})",
         "element 4 (compose-array): missing field 'keys'"},
        {R"({"kind": "compose-array", "targetKey": "t", "keys": ["a", 2, null]})",
         "element 4: invalid value for 'keys[1]': expected string"},
    });
}

// The rows fix the order of the checks: sourceKey, then targetKey, then operation.op. An "op"
// beside "operation" does not stand in for the one inside it. A number as op counts as missing,
// while an empty string is a string and so is refused as unsupported. The match is case-sensitive,
// which is why "Sum" fails.
TEST(JsonComposeKinds, AggregateListErrors) {
    expect_errors({
        // The source is reported even when everything else is missing too.
        {R"({"kind": "aggregate-list"})", "element 4 (aggregate-list): missing field 'sourceKey'"},
        {R"({"kind": "aggregate-list", "sourceKey": "s", "operation": {"op": "sum"}})",
         "element 4 (aggregate-list): missing field 'targetKey'"},
        {R"({"kind": "aggregate-list", "sourceKey": "s", "targetKey": "t"})",
         "element 4 (aggregate-list): missing field 'operation.op'"},
        {R"({"kind": "aggregate-list", "sourceKey": "s", "targetKey": "t", "op": "sum",
             "operation": {}})",
         "element 4 (aggregate-list): missing field 'operation.op'"},
        {R"({"kind": "aggregate-list", "sourceKey": "s", "targetKey": "t", "operation": "sum"})",
         "element 4 (aggregate-list): missing field 'operation.op'"},
        {R"({"kind": "aggregate-list", "sourceKey": "s", "targetKey": "t",
             "operation": ["sum"]})",
         "element 4 (aggregate-list): missing field 'operation.op'"},
        {R"({"kind": "aggregate-list", "sourceKey": "s", "targetKey": "t",
             "operation": {"op": 1}})",
         "element 4 (aggregate-list): missing field 'operation.op'"},
        {R"({"kind": "aggregate-list", "sourceKey": "s", "targetKey": "t",
             "operation": {"op": "avg"}})",
         "element 4: invalid value for 'operation.op': unsupported op 'avg' (expected 'sum', "
         "'count', 'min', or 'max')"},
        {R"({"kind": "aggregate-list", "sourceKey": "s", "targetKey": "t",
             "operation": {"op": "Sum"}})",
         "element 4: invalid value for 'operation.op': unsupported op 'Sum' (expected 'sum', "
         "'count', 'min', or 'max')"},
        {R"({"kind": "aggregate-list", "sourceKey": "s", "targetKey": "t",
             "operation": {"op": ""}})",
         "element 4: invalid value for 'operation.op': unsupported op '' (expected 'sum', "
         "'count', 'min', or 'max')"},
    });
}

// The other error rows rely on the helper's default index, which shows as 4. Passing 1002 proves
// that the number in the message comes from the caller and is not fixed in the reader.
TEST(JsonComposeKinds, ErrorsCarryTheElementIndex) {
    EXPECT_EQ(
        error_of(read_step(R"({"kind": "compose-array", "targetKey": "t", "keys": [1]})", 1002)),
        "element 1002: invalid value for 'keys[0]': expected string");
}

TEST(JsonComposeKinds, ComposeDictRunsAndRecordsItsForm) {
    // Two of the three pairs write to "name", first from p.name and then from age, so this one
    // step covers a path into a nested object and a repeated name.
    const auto read = read_step(R"({"kind": "compose-dict", "targetKey": "card",
                                    "from": [{"key": "p.name", "as": "name"},
                                             {"key": "age", "as": "years"},
                                             {"key": "age", "as": "name"}]})");
    // This has to be an ASSERT, because the lines after it dereference the result.
    ASSERT_TRUE(read.has_value()) << error_of(read);
    // The id joins the kind, spelled with an underscore although the JSON says "compose-dict", and
    // the target key.
    EXPECT_EQ(read->id, "builtin.compose_dict.card");
    EXPECT_EQ(read->title, "compose_dict");
    // A later pair with the same name wins.
    EXPECT_EQ(run_at(*read, R"({"p": {"name": "Ada"}, "age": 36})", "card"),
              R"(Dict({"name": Int(36), "years": Int(36)}))");
    // The last pair could still fill "name" from age, yet the step fails: a missing source key is
    // an error even when a later pair would overwrite its entry.
    EXPECT_EQ(run_at(*read, R"({"age": 36})", "card"), "key not found: p.name");

    // The recorded form is checked separately from the run, since a step could compute the right
    // value and still carry a wrong form. The pointer must be tested before it is used.
    const auto* form = form_of<step_form::ComposeDict>(*read);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->target, "card");
    // The form keeps all three pairs, including the overwritten one, although the dict that the
    // run gives has only two entries.
    ASSERT_EQ(form->fields.size(), 3u);
    EXPECT_EQ(form->fields[0].from, "p.name");
    EXPECT_EQ(form->fields[0].as, "name");
    EXPECT_EQ(form->fields[1].from, "age");
    EXPECT_EQ(form->fields[1].as, "years");
}

// The key b is listed twice and out of alphabetical order, so sorting the keys or dropping repeats
// would show in both the result and the form.
TEST(JsonComposeKinds, ComposeArrayRunsAndRecordsItsForm) {
    const auto read = read_step(R"({"kind": "compose-array", "targetKey": "all",
                                    "keys": ["b", "a", "b"]})");
    ASSERT_TRUE(read.has_value()) << error_of(read);
    EXPECT_EQ(read->id, "builtin.compose_array.all");
    EXPECT_EQ(read->title, "compose_array");
    // The value of a is itself a list and stays one nested entry; it is not spliced into the
    // result. The outer array therefore has three entries, one for each listed key.
    EXPECT_EQ(run_at(*read, R"({"a": [1], "b": "x"})", "all"),
              R"(Array([String("x"), Array([Int(1)]), String("x")]))");

    const auto* form = form_of<step_form::ComposeArray>(*read);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->target, "all");
    EXPECT_EQ(form->keys, (std::vector<std::string>{"b", "a", "b"}));
}

// An empty list is valid, whereas an absent one is refused as a missing field. Both steps run on
// an empty context, because there is no key to look up, and they still write an empty dict or
// array to the target.
TEST(JsonComposeKinds, EmptyListsBuildStepsWithoutEntries) {
    const auto dict = read_step(R"({"kind": "compose-dict", "targetKey": "t", "from": []})");
    ASSERT_TRUE(dict.has_value()) << error_of(dict);
    EXPECT_EQ(run_at(*dict, "{}", "t"), "Dict({})");
    // The form must be there even when it has no entries; the ASSERT also guards the dereference
    // in the next line.
    ASSERT_NE(form_of<step_form::ComposeDict>(*dict), nullptr);
    EXPECT_TRUE(form_of<step_form::ComposeDict>(*dict)->fields.empty());

    const auto array = read_step(R"({"kind": "compose-array", "targetKey": "t", "keys": []})");
    ASSERT_TRUE(array.has_value()) << error_of(array);
    EXPECT_EQ(run_at(*array, "{}", "t"), "Array([])");
    ASSERT_NE(form_of<step_form::ComposeArray>(*array), nullptr);
    EXPECT_TRUE(form_of<step_form::ComposeArray>(*array)->keys.empty());
}

// Each operation is run on the same list and checked for its id, title, result and recorded form.
TEST(JsonComposeKinds, AggregateListOperations) {
    struct Row {
        std::string_view op;
        AggregateOp code;
        std::string_view id;
        std::string_view title;
        std::string_view result;
    };
    // The ids follow two patterns: sum and count use an underscore and the source key "items", min
    // and max a hyphen and the target key "out". For [2, 1.5, 3] the sum is 6.5 and the count is
    // the integer 3. The maximum is Double(3.0), although the 3 in the list is written as an
    // integer.
    const Row rows[] = {
        {"sum", AggregateOp::Sum, "builtin.aggregate_sum.items", "aggregate_sum", "Double(6.5)"},
        {"count", AggregateOp::Count, "builtin.aggregate_count.items", "aggregate_count", "Int(3)"},
        {"min", AggregateOp::Min, "builtin.aggregate-min.out", "aggregate-min", "Double(1.5)"},
        {"max", AggregateOp::Max, "builtin.aggregate-max.out", "aggregate-max", "Double(3.0)"},
    };
    for (const Row& row : rows) {
        // The "extra" member next to "op" checks that unknown members of the operation are ignored
        // rather than refused.
        const std::string json =
            R"({"kind": "aggregate-list", "sourceKey": "items", "targetKey": "out",
                "operation": {"op": ")" +
            std::string(row.op) + R"(", "extra": 1}})";
        const auto read = read_step(json);
        // A failing ASSERT ends the whole test and not just this pass of the loop, so the rows
        // after it are then not run.
        ASSERT_TRUE(read.has_value()) << error_of(read);
        EXPECT_EQ(read->id, row.id);
        EXPECT_EQ(read->title, row.title);
        EXPECT_EQ(run_at(*read, R"({"items": [2, 1.5, 3]})", "out"), row.result) << row.op;

        const auto* form = form_of<step_form::AggregateList>(*read);
        ASSERT_NE(form, nullptr) << row.op;
        // The form holds the operation as an enum value, so the word from the JSON must have been
        // translated and not merely copied.
        EXPECT_EQ(form->op, row.code);
        EXPECT_EQ(form->source, "items");
        EXPECT_EQ(form->target, "out");
    }
}

} // namespace
} // namespace velk
