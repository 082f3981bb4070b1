// The aggregate-list steps (sum, count, min, max) and weighted-score.

#include "value_builders.hpp"
#include "velk/core/steps/aggregate_steps.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velk {
namespace {

using namespace velk::test;

constexpr double inf = std::numeric_limits<double>::infinity();
// NaN is not equal to itself, so a direct comparison of results could not confirm it. The tests
// compare the diagnostic text "Double(NaN)" instead.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The value written at `target` in its diagnostic form (telling Int from
// Double and -0.0 from 0.0), or the rendered error.
std::string outcome(const StepResult& result, std::string_view target) {
    if (!result)
        return result.error().message();
    // A null pointer means that the target path does not exist. It gets its own text, so that it
    // cannot be confused with a written Null, which shows as "Null".
    const VelkValue* written = get_path(*result, target);
    return written == nullptr ? "<nothing written>" : diagnostic_text(*written);
}

// One aggregate step as both readers build it.
using AggregateFactory = std::function<Element(std::string_view source, std::string_view target)>;

// Wraps the constructors behind one signature of source and target, so the tests can loop over the
// kinds without knowing about the extra flag that min and max need.
struct AggregateKind {
    const char* name;
    AggregateFactory dsl;
    AggregateFactory json;
};

// The kinds are constants at namespace scope, so the tables below can hold pointers to them for
// the whole run.
const AggregateKind sum_kind{"sum",
                             [](std::string_view s, std::string_view t) {
                                 return new_aggregate_sum_step(std::string(s), std::string(t));
                             },
                             [](std::string_view s, std::string_view t) {
                                 return new_aggregate_sum_step(std::string(s), std::string(t));
                             }};
const AggregateKind count_kind{"count",
                               [](std::string_view s, std::string_view t) {
                                   return new_aggregate_count_step(std::string(s), std::string(t));
                               },
                               [](std::string_view s, std::string_view t) {
                                   return new_aggregate_count_step(std::string(s), std::string(t));
                               }};
// Minimum and maximum share one constructor, and its last argument chooses: false keeps the
// smallest item, true the largest.
const AggregateKind min_kind{
    "min",
    [](std::string_view s, std::string_view t) {
        return new_aggregate_minmax_step(std::string(s), std::string(t), false);
    },
    [](std::string_view s, std::string_view t) {
        return new_aggregate_minmax_step(std::string(s), std::string(t), false);
    }};
const AggregateKind max_kind{
    "max",
    [](std::string_view s, std::string_view t) {
        return new_aggregate_minmax_step(std::string(s), std::string(t), true);
    },
    [](std::string_view s, std::string_view t) {
        return new_aggregate_minmax_step(std::string(s), std::string(t), true);
    }};

// The outcome of the kind over `items` at data.items, written to out.value;
// both constructors must agree.
std::string aggregate(const AggregateKind& kind, const VelkValue& items) {
    // The context has no "out" entry, so reading out.value back also shows that the step creates
    // the missing dict on the way to its target.
    const VelkValue context = VelkValue::dict({{"data", VelkValue::dict({{"items", items}})}});
    const std::string from_dsl =
        outcome(run(kind.dsl("data.items", "out.value"), context), "out.value");
    const std::string from_json =
        outcome(run(kind.json("data.items", "out.value"), context), "out.value");
    // A disagreement is recorded but does not stop the test, so the caller still gets a text to
    // compare with its own expectation.
    EXPECT_EQ(from_dsl, from_json) << kind.name;
    return from_dsl;
}

// ------------------------------------------------------------ elements

TEST(AggregateStepElements, CarryTheKindsIdAndTitle) {
    // Sum and count take their id from the source, so two sums over orders.items share one id even
    // though they write to different targets. Min, max and weighted score take it from the target.
    // The spelling differs too: aggregate_sum has an underscore, aggregate-max a hyphen. Changing
    // either pattern changes the ids of the elements.
    const struct {
        Element element;
        std::string id;
        std::string title;
    } cases[] = {
        {new_aggregate_sum_step("orders.items", "total"), "builtin.aggregate_sum.orders.items",
         "aggregate_sum"},
        {new_aggregate_sum_step("orders.items", "other"), "builtin.aggregate_sum.orders.items",
         "aggregate_sum"},
        {new_aggregate_count_step("items", "n"), "builtin.aggregate_count.items",
         "aggregate_count"},
        {new_aggregate_count_step("items", "m"), "builtin.aggregate_count.items",
         "aggregate_count"},
        {new_aggregate_minmax_step("items", "best", true), "builtin.aggregate-max.best",
         "aggregate-max"},
        {new_aggregate_minmax_step("items", "total", false), "builtin.aggregate-min.total",
         "aggregate-min"},
        {new_weighted_score_step({}, "score"), "builtin.weighted_score.score", "weighted_score"},
        {new_weighted_score_step({}, "s.x"), "builtin.weighted_score.s.x", "weighted_score"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.element.id, c.id);
        EXPECT_EQ(c.element.title, c.title);
        // The source and target paths are not declared in reads and writes; they are known to the
        // step alone.
        EXPECT_TRUE(c.element.reads.empty());
        EXPECT_TRUE(c.element.writes.empty());
        EXPECT_FALSE(c.element.dsl_form.has_value());
        EXPECT_FALSE(c.element.entry.has_value());
        EXPECT_FALSE(c.element.exit.has_value());
        EXPECT_FALSE(c.element.applicable_when.has_value());
        EXPECT_TRUE(std::holds_alternative<fault::Strict>(c.element.fault));
        EXPECT_TRUE(std::holds_alternative<kind::Step>(c.element.kind));
    }
}

// ---------------------------------------------------------- aggregates

struct AggregateCase {
    // The expected text is in diagnostic form and names the variant, so an Int where a Double
    // belongs fails even if the number is the same.
    const AggregateKind* kind;
    VelkValue items;
    std::string expected;
};

// A sum passes over items that are not numbers: 1, "x" and 2.5 give 3.5. The sign of zero tells an
// empty Array from one without numbers: the former gives -0.0, while a single Null gives 0.0, as
// adding 0.0 to -0.0 does. Two times 1e308 exceeds the range of a double and becomes infinity. A
// count includes items of every type and is the one result that is an Int.
TEST(AggregateSteps, ReduceTheArray) {
    // Min and max return a Double even for Ints, and Null for an empty Array. Unlike a sum they
    // refuse an item that is no number. The position of NaN matters: as the first item it stays,
    // because no later comparison with it holds, so NaN and 5 give NaN; further back it is passed
    // over, so 5, NaN and 7 give 7 as maximum and 5 as minimum.
    const AggregateCase cases[] = {
        {&sum_kind, arr({i(1), i(2), i(3)}), "Double(6.0)"},
        {&sum_kind, arr({i(1), s("x"), d(2.5)}), "Double(3.5)"},
        {&sum_kind, arr({}), "Double(-0.0)"},
        {&sum_kind, arr({VelkValue::null()}), "Double(0.0)"},
        {&sum_kind, arr({b(true), arr({i(4)}), VelkValue::dict({{"a", i(1)}})}), "Double(0.0)"},
        {&sum_kind, arr({d(-0.0), d(-0.0)}), "Double(-0.0)"},
        {&sum_kind, arr({d(1e308), d(1e308)}), "Double(inf)"},
        {&sum_kind, arr({d(inf), d(-inf)}), "Double(NaN)"},
        {&count_kind, arr({i(1), s("x"), VelkValue::null()}), "Int(3)"},
        {&count_kind, arr({}), "Int(0)"},
        {&max_kind, arr({i(3), i(7), i(5)}), "Double(7.0)"},
        {&min_kind, arr({d(2.5), i(-1)}), "Double(-1.0)"},
        {&min_kind, arr({i(4)}), "Double(4.0)"},
        {&max_kind, arr({}), "Null"},
        {&min_kind, arr({}), "Null"},
        {&max_kind, arr({d(nan), i(5)}), "Double(NaN)"},
        {&max_kind, arr({i(5), d(nan), i(7)}), "Double(7.0)"},
        {&min_kind, arr({i(5), d(nan), i(7)}), "Double(5.0)"},
        {&max_kind, arr({d(0.0), d(-0.0)}), "Double(0.0)"},
        {&min_kind, arr({d(-0.0), d(0.0)}), "Double(-0.0)"},
        {&max_kind, arr({d(-inf), d(inf)}), "Double(inf)"},
        {&max_kind, arr({i(1), s("2")}), "type mismatch: expected Number, got other"},
        {&min_kind, arr({s("1"), i(2)}), "type mismatch: expected Number, got other"},
        {&max_kind, arr({i(1), VelkValue::null()}), "type mismatch: expected Number, got other"},
    };
    for (const AggregateCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind->name) + " of " + diagnostic_text(c.items));
        EXPECT_EQ(aggregate(*c.kind, c.items), c.expected);
    }
}

// A source that exists but is no Array is a type mismatch, and that includes Null and a List. Only
// a path that leads nowhere gives "key not found", with the full path in the text.
TEST(AggregateSteps, RefuseAbsentSourcesAndEverythingButArrays) {
    const struct {
        VelkValue items;
        std::string expected;
    } cases[] = {
        {VelkValue::dict({{"a", i(1)}}), "type mismatch: expected Array, got other"},
        {VelkValue::list({i(1), i(2)}), "type mismatch: expected Array, got other"},
        {s("[1, 2]"), "type mismatch: expected Array, got other"},
        {VelkValue::null(), "type mismatch: expected Array, got other"},
    };
    for (const AggregateKind* kind : {&sum_kind, &count_kind, &min_kind, &max_kind}) {
        SCOPED_TRACE(kind->name);
        for (const auto& c : cases)
            EXPECT_EQ(aggregate(*kind, c.items), c.expected);
        // The outer dict is there and just the last segment is missing, yet the error names the
        // whole path and not only that segment.
        const Element element = kind->dsl("data.missing", "out");
        EXPECT_EQ(outcome(run(element, VelkValue::dict({{"data", VelkValue::dict({})}})), "out"),
                  "key not found: data.missing");
    }
}

// Compares the complete context and not just the target, so a step that dropped or changed the
// source Array would fail. The Ints 2 and 3 add up to the Double 5.0.
TEST(AggregateSteps, WriteBesideTheSourceAndKeepIt) {
    const VelkValue context = VelkValue::dict({{"items", arr({i(2), i(3)})}});
    const StepResult result = run(new_aggregate_sum_step("items", "items_total"), context);
    // The message after the check is evaluated only when the check fails, so error() is not called
    // on a result that holds a value.
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(
        diagnostic_text(*result),
        diagnostic_text(VelkValue::dict({{"items", arr({i(2), i(3)})}, {"items_total", d(5.0)}})));
}

// ------------------------------------------------------ weighted-score

Condition key_is_true(std::string key) {
    // Compares the key with the literal true. An absent key does not satisfy the comparison and is
    // no error either, which the weighted-score tests rely on.
    return Condition{
        Compare{CompareOp::Eq, Operand::key(std::move(key)), Operand::literal(b(true))}};
}

// Each item whose condition holds adds its weight: 2.0 and 3.5 give 5.5, and with only b true the
// score is 3.5. When no condition holds the target is still written, as 0.0.
TEST(WeightedScoreStep, AddsTheWeightsOfTheItemsThatHold) {
    const std::vector<WeightedItem> items = {{key_is_true("a"), 2.0}, {key_is_true("b"), 3.5}};
    const struct {
        VelkValue context;
        std::string expected;
    } cases[] = {
        {VelkValue::dict({{"a", b(true)}, {"b", b(true)}}), "Double(5.5)"},
        {VelkValue::dict({{"a", b(true)}, {"b", b(false)}}), "Double(2.0)"},
        {VelkValue::dict({{"b", b(true)}}), "Double(3.5)"},
        {VelkValue::dict({}), "Double(0.0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(diagnostic_text(c.context));
        EXPECT_EQ(outcome(run(new_weighted_score_step(items, "score"), c.context), "score"),
                  c.expected);
        // Builds a second step from the same list, which must give the same score as the first.
        EXPECT_EQ(outcome(run(new_weighted_score_step(items, "score"), c.context), "score"),
                  c.expected);
    }
}

// Differs from the sum over an empty Array, which gives -0.0. Here the zero must be positive.
TEST(WeightedScoreStep, WithoutItemsScoresPositiveZero) {
    EXPECT_EQ(outcome(run(new_weighted_score_step({}, "score"), VelkValue::dict({})), "score"),
              "Double(0.0)");
}

// All three conditions read the same key, so all three weights are added: -0.0, then -1.5, then
// 1.5. The total has to be a positive zero, so the negative zero in front must not show in the
// result.
TEST(WeightedScoreStep, NegativeWeightsCanCancelOut) {
    const std::vector<WeightedItem> items = {
        {key_is_true("a"), -0.0}, {key_is_true("a"), -1.5}, {key_is_true("a"), 1.5}};
    EXPECT_EQ(
        outcome(run(new_weighted_score_step(items, "score"), VelkValue::dict({{"a", b(true)}})),
                "score"),
        "Double(0.0)");
}

TEST(WeightedScoreStep, ConditionsSeeTheContextAsReceived) {
    // Both conditions read the target, which the step writes only at the end.
    const Condition score_is_one{
        Compare{CompareOp::Eq, Operand::key("score"), Operand::literal(i(1))}};
    // Both items hold while score is 1, so 2.0 and 3.0 give 5.0. If the running total were written
    // after each item, the second condition would find 2.0 instead of 1 and the result would stay
    // at 2.0.
    const std::vector<WeightedItem> items = {{score_is_one, 2.0}, {score_is_one, 3.0}};
    EXPECT_EQ(
        outcome(run(new_weighted_score_step(items, "score"), VelkValue::dict({{"score", i(1)}})),
                "score"),
        "Double(5.0)");
}

// A context that is no dict is not an error for this step: the text is discarded and a new dict
// with only the target takes its place.
TEST(WeightedScoreStep, OverContextThatIsNoDictLeavesOnlyTheTarget) {
    const StepResult result = run(new_weighted_score_step({}, "score"), s("not a dict"));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(diagnostic_text(*result), diagnostic_text(VelkValue::dict({{"score", d(0.0)}})));
}

} // namespace
} // namespace velk
