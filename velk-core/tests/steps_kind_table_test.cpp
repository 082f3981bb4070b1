// The kind table of the builtin steps: every constructor's id, stored kind
// name and the element defaults it leaves for the readers to fill in.

#include "velk/core/model.hpp"
#include "velk/core/steps/aggregate_steps.hpp"
#include "velk/core/steps/array_steps.hpp"
#include "velk/core/steps/dict_steps.hpp"
#include "velk/core/steps/json_get_step.hpp"
#include "velk/core/steps/numeric_steps.hpp"
#include "velk/core/steps/rule_steps.hpp"
#include "velk/core/steps/string_steps.hpp"
#include "velk/core/steps/validate_step.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velk {
namespace {

// Keys with dots and distinct texts, so that an id built from the wrong key,
// or from a key cut at its dots, shows.
const std::string kSource = "in.items";
// Shares no segment with kSource, so the end of an id tells which key it was built from. The sum,
// count and validate rows expect the id to end in in.items, while the other rows that pass both
// keys expect the target there.
const std::string kTarget = "out.value";

// Compares the literal 1 with the literal 1, so the condition holds without reading a key from a
// context. The tests here run no step, so it just gives the rule and weight rows a well-formed
// condition.
Condition always() {
    return Condition{Compare{CompareOp::Eq, Operand::literal(VelkValue::integer(1)),
                             Operand::literal(VelkValue::integer(1))}};
}

// Pairs one built element with the id and title it must carry. Both expected texts are written out
// in full instead of being assembled from parts, so a mistake in a naming rule cannot repeat
// itself in the expectation.
struct Row {
    // A label for failure traces and not compared with anything. A suffix such as (second) or
    // (max) tells apart rows that call the same constructor with other arguments.
    const char* constructor;
    Element element;
    // Reads as builtin, the kind's segment and then one key kept whole with its dots, as in
    // builtin.default.cfg.level. The let row is the exception: its id is just builtin.let,
    // although its binding a.b has a key.
    std::string id;
    // Not derivable from the id by one rule. The segment math_round goes with the title
    // math-round, but aggregate_sum is spelled the same in both places, and aggregate-min has its
    // hyphen even in the id.
    std::string title;
};

// Builds the whole table afresh on each call, so the tests share no elements. The rows are copied
// out of an initializer list into the vector, which means that Element has to stay copyable. A new
// constructor gets covered by the three tests below once a row for it is added here.
std::vector<Row> kind_table() {
    // A view into the namespace-scope string, which outlives the table, so nothing built from it
    // can dangle. It also lets rows pass the key as a view where others pass the std::string
    // itself or a temporary copy.
    const std::string_view source = kSource;
    const std::string_view target = kTarget;
    // Same content as the braced list in the first compose_dict row, passed as a named vector in
    // the second, so both ways of calling must give the same id and title.
    const std::vector<ComposeDictPair> pairs = {{"a.b", "ab"}};
    // Used by both mapping_by_key rows. Being const, it cannot be moved from by the first row and
    // left empty for the second.
    const std::map<std::string, VelkValue> mappings = {{"x", VelkValue::integer(1)}};
    const Operand left = Operand::key("in.a");
    const Operand right = Operand::literal(VelkValue::integer(2));

    // The second rows change more than the argument type where that proves something. Sum and
    // count get other.target and still expect in.items, so their target stays out of the id.
    // Weighted score and the rule steps get empty lists and still expect the normal id and title,
    // so an empty list is no reason to refuse construction. The minmax rows switch between min and
    // max through the final flag, and the key best shows an id with an undotted target.
    return {
        {"new_arithmetic_step", new_arithmetic_step(ArithOp::Add, left, right, kTarget),
         "builtin.arithmetic.out.value", "arithmetic"},
        {"new_arithmetic_step (second)",
         new_arithmetic_step(ArithOp::Div, left, right, std::string(target)),
         "builtin.arithmetic.out.value", "arithmetic"},
        {"new_math_round_step", new_math_round_step(source, RoundMode::Round, 2, target),
         "builtin.math_round.out.value", "math-round"},
        {"new_math_clamp_step", new_math_clamp_step(source, 0.0, 1.0, target),
         "builtin.math_clamp.out.value", "math-clamp"},
        {"new_type_cast_step", new_type_cast_step(source, CastTarget::Int, target),
         "builtin.type_cast.out.value", "type-cast"},

        {"new_aggregate_sum_step", new_aggregate_sum_step(kSource, kTarget),
         "builtin.aggregate_sum.in.items", "aggregate_sum"},
        {"new_aggregate_sum_step (second)",
         new_aggregate_sum_step(std::string(source), "other.target"),
         "builtin.aggregate_sum.in.items", "aggregate_sum"},
        {"new_aggregate_count_step", new_aggregate_count_step(kSource, kTarget),
         "builtin.aggregate_count.in.items", "aggregate_count"},
        {"new_aggregate_count_step (second)",
         new_aggregate_count_step(std::string(source), "other.target"),
         "builtin.aggregate_count.in.items", "aggregate_count"},
        {"new_aggregate_minmax_step (min)", new_aggregate_minmax_step(kSource, kTarget, false),
         "builtin.aggregate-min.out.value", "aggregate-min"},
        {"new_aggregate_minmax_step (max)", new_aggregate_minmax_step(kSource, "best", true),
         "builtin.aggregate-max.best", "aggregate-max"},
        {"new_aggregate_minmax_step (min, second)",
         new_aggregate_minmax_step(std::string(source), std::string(target), false),
         "builtin.aggregate-min.out.value", "aggregate-min"},
        {"new_aggregate_minmax_step (max, second)",
         new_aggregate_minmax_step(std::string(source), std::string(target), true),
         "builtin.aggregate-max.out.value", "aggregate-max"},
        {"new_weighted_score_step", new_weighted_score_step({WeightedItem{always(), 1.5}}, kTarget),
         "builtin.weighted_score.out.value", "weighted_score"},
        {"new_weighted_score_step (second)", new_weighted_score_step({}, std::string(target)),
         "builtin.weighted_score.out.value", "weighted_score"},

        {"new_rules_to_tags_step", new_rules_to_tags_step({TagRule{always(), "t"}}, kTarget),
         "builtin.rules_to_tags.out.value", "rules_to_tags"},
        {"new_rules_to_tags_step (second)", new_rules_to_tags_step({}, std::string(target)),
         "builtin.rules_to_tags.out.value", "rules_to_tags"},
        {"new_rules_to_objects_step",
         new_rules_to_objects_step({ObjectRule{always(), VelkValue::null()}}, kTarget),
         "builtin.rules_to_objects.out.value", "rules_to_objects"},
        {"new_rules_to_objects_step (second)", new_rules_to_objects_step({}, std::string(target)),
         "builtin.rules_to_objects.out.value", "rules_to_objects"},
        {"new_priority_classify_step",
         new_priority_classify_step(
             {PriorityRule{always(), 2, "b"}, PriorityRule{always(), 1, "a"}}, "none", kTarget),
         "builtin.priority_classify.out.value", "priority_classify"},
        {"new_priority_classify_step (second)",
         new_priority_classify_step({}, "none", std::string(target)),
         "builtin.priority_classify.out.value", "priority_classify"},
        {"new_mapping_by_key_step",
         new_mapping_by_key_step(kSource, kTarget, mappings, std::nullopt),
         "builtin.mapping_by_key.out.value", "mapping_by_key"},
        {"new_mapping_by_key_step (second)",
         new_mapping_by_key_step(std::string(source), std::string(target), mappings,
                                 VelkValue::integer(0)),
         "builtin.mapping_by_key.out.value", "mapping_by_key"},
        {"new_default_step", new_default_step("cfg.level", VelkValue::integer(3)),
         "builtin.default.cfg.level", "default"},
        {"new_validate_step",
         new_validate_step(source, {ValidateRule{"m", right, CompareOp::Gt}}, "ok.flag",
                           "ok.errors"),
         "builtin.validate.in.items", "validate"},

        {"new_array_sort_step", new_array_sort_step(source, "score", true, target),
         "builtin.array_sort.out.value", "array-sort"},
        {"new_array_slice_step", new_array_slice_step(source, 1, kNoSliceLimit, target),
         "builtin.array_slice.out.value", "array-slice"},
        {"new_array_unique_step", new_array_unique_step(source, target),
         "builtin.array_unique.out.value", "array-unique"},
        {"new_array_map_step", new_array_map_step(source, "name", target),
         "builtin.array_map.out.value", "array-map"},

        {"new_dict_merge_step", new_dict_merge_step({"a", "b"}, target),
         "builtin.dict_merge.out.value", "dict-merge"},
        {"new_dict_keys_step", new_dict_keys_step(source, target), "builtin.dict_keys.out.value",
         "dict-keys"},
        {"new_dict_pick_step", new_dict_pick_step(source, {"k"}, target),
         "builtin.dict_pick.out.value", "dict-pick"},
        {"new_compose_dict_step", new_compose_dict_step(kTarget, {{"a.b", "ab"}}),
         "builtin.compose_dict.out.value", "compose_dict"},
        {"new_compose_dict_step (second)", new_compose_dict_step(std::string(target), pairs),
         "builtin.compose_dict.out.value", "compose_dict"},
        {"new_compose_array_step", new_compose_array_step(target, {"a", "b"}),
         "builtin.compose_array.out.value", "compose_array"},

        {"new_string_join_step", new_string_join_step(source, ", ", target),
         "builtin.string_join.out.value", "string-join"},
        {"new_string_split_step", new_string_split_step(source, ",", true, target),
         "builtin.string_split.out.value", "string-split"},
        {"new_string_format_step",
         new_string_format_step("Hi {n}", {FormatBinding{"n", "user.name"}}, target),
         "builtin.string_format.out.value", "string-format"},
        {"new_string_transform_step", new_string_transform_step(source, {"trim"}, target),
         "builtin.string_transform.out.value", "string-transform"},

        {"new_json_get_step", new_json_get_step(kSource, "a.0", kTarget),
         "builtin.json_get.out.value", "json_get"},
        {"new_let_element", new_let_element({{"a.b", VelkValue::integer(1)}}), "builtin.let",
         "let"},
    };
}

TEST(StepKindTable, IdsFollowTheTemplateOfTheirRow) {
    // The vector returned by the call is bound to the loop's range and lives until the loop ends,
    // so the row references stay valid.
    for (const Row& row : kind_table()) {
        // Names the failing row in the output. The trace belongs to the loop body's scope, so it
        // is dropped before the next row starts.
        SCOPED_TRACE(row.constructor);
        // A non-fatal check, so one wrong id does not hide mismatches in later rows.
        EXPECT_EQ(row.element.id, row.id);
    }
}

// Kept apart from the id test because the two spellings differ for many kinds, so a failure shows
// at once whether the id or the stored name has changed.
TEST(StepKindTable, TitleIsTheStoredKindName) {
    for (const Row& row : kind_table()) {
        SCOPED_TRACE(row.constructor);
        EXPECT_EQ(row.element.title, row.title);
    }
}

// Pins the state a freshly constructed element hands to the readers. If a constructor began to
// fill in reads, writes or a label by itself, this test would fail and point to the row.
TEST(StepKindTable, ElementHoldsOnlyItsStepUntilAReaderAddsMore) {
    for (const Row& row : kind_table()) {
        SCOPED_TRACE(row.constructor);
        const Element& e = row.element;
        EXPECT_EQ(e.description, "");
        EXPECT_TRUE(e.docs.empty());
        EXPECT_TRUE(e.reads.empty());
        EXPECT_TRUE(e.writes.empty());
        EXPECT_FALSE(e.label.has_value());
        EXPECT_FALSE(e.position.has_value());
        EXPECT_FALSE(e.entry.has_value());
        EXPECT_FALSE(e.exit.has_value());
        EXPECT_FALSE(e.applicable_when.has_value());
        // Strict is the fault mode an element has before anything else is chosen for it, and the
        // expectation is the same for each row.
        EXPECT_TRUE(std::holds_alternative<fault::Strict>(e.fault));
        // get_if yields null when the element holds another kind. The fatal assertion that follows
        // must come before the step is dereferenced, and a failure there ends the test without
        // looking at the remaining rows.
        const auto* step = std::get_if<kind::Step>(&e.kind);
        ASSERT_NE(step, nullptr);
        // The step must already carry its body, so an element with the right id and title but
        // nothing to run is caught here.
        EXPECT_NE(step->step.body(), nullptr);
        // Only json_get records its own statement; the readers set the others.
        if (e.title == "json_get") {
            // Fatal, because the next line dereferences the optional.
            ASSERT_TRUE(e.dsl_form.has_value());
            // get_if wants a pointer to the variant itself, so the optional is dereferenced first
            // and the address of its content taken.
            const auto* form = std::get_if<step_form::JsonGet>(&*e.dsl_form);
            ASSERT_NE(form, nullptr);
            // The three values are the arguments of the json_get row in the table, so that row and
            // these lines have to change together. Since they are three different texts, swapped
            // fields would show.
            EXPECT_EQ(form->source, kSource);
            EXPECT_EQ(form->path, "a.0");
            EXPECT_EQ(form->target, kTarget);
        } else {
            EXPECT_FALSE(e.dsl_form.has_value());
        }
    }
}

} // namespace
} // namespace velk
