/*
 * Tests the steps that derive a value from rules, a lookup table or a fallback and write it at a
 * path in the context. A test builds an Element with one of the step constructors; running it on a
 * context gives back either a new context or an EngineError. The helpers compare the complete
 * context, so a stray change elsewhere in it also fails, or they compare the error. Larger tests
 * keep their cases in tables, and contexts are handed over as copies, so one case cannot affect
 * the next.
 */
#include "value_builders.hpp"
#include "velk/core/steps/rule_steps.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velk {
namespace {

using namespace velk::test;

// The context value at the key is the left operand and the literal is the right one, so cmp("age",
// CompareOp::Lt, i(13)) asks whether the age is below 13, not the reverse.
Condition cmp(std::string key, CompareOp op, VelkValue right) {
    return Condition{Compare{op, Operand::key(std::move(key)), Operand::literal(std::move(right))}};
}
// The literal `needle` is in the value at `key`.
Condition has(VelkValue needle, std::string key) {
    // In looks for its left operand inside its right one, so the literal comes first and the key
    // second, the opposite of cmp. Swapped operands would ask whether the whole collected list is
    // inside one tag.
    return Condition{
        Compare{CompareOp::In, Operand::literal(std::move(needle)), Operand::key(std::move(key))}};
}
// An And without parts holds and an Or without parts does not, so these two give a rule a fixed
// outcome whatever the context contains.
const Condition kTrue = Condition{And{}};
const Condition kFalse = Condition{Or{}};

// Runs the step and compares the whole resulting context.
void expect_context(const Element& element, VelkValue context, const VelkValue& expected,
                    const char* name) {
    // The helper owns its copy of the context and can move it on, while the table entry it came
    // from stays usable for a second run.
    const StepResult result = run(element, std::move(context));
    // A failed ASSERT returns from this helper only. It keeps the next line from reading a value
    // that is not there, and a calling loop still goes on with its next case.
    ASSERT_TRUE(result.has_value()) << name << ": " << result.error().message();
    EXPECT_EQ(*result, expected) << name << ": got " << diagnostic_text(*result);
}

// Expects the run to fail with one exact error. The EngineError values themselves are compared;
// the rendered message is printed only to explain a mismatch.
void expect_error(const Element& element, VelkValue context, const EngineError& expected,
                  const char* name) {
    const StepResult result = run(element, std::move(context));
    ASSERT_FALSE(result.has_value()) << name << ": got " << diagnostic_text(*result);
    EXPECT_EQ(result.error(), expected) << name << ": " << result.error().message();
}

// ------------------------------------------------------------ the elements

TEST(RuleStepElements, IdsAndTitlesFollowTheKindAndKey) {
    struct Case {
        Element element;
        const char* id;
        const char* title;
    };
    // An id is "builtin.", the kind and the target key, with the dots of a nested key kept. For a
    // mapping the key is the one written ("name"), not the one read ("code"), and giving a
    // fallback does not change the id. Two steps of one kind with the same target therefore share
    // an id.
    const std::vector<Case> cases = {
        {new_rules_to_tags_step({}, "out.tags"), "builtin.rules_to_tags.out.tags", "rules_to_tags"},
        {new_rules_to_tags_step({}, "tags"), "builtin.rules_to_tags.tags", "rules_to_tags"},
        {new_rules_to_objects_step({}, "hits"), "builtin.rules_to_objects.hits",
         "rules_to_objects"},
        {new_rules_to_objects_step({}, "hits"), "builtin.rules_to_objects.hits",
         "rules_to_objects"},
        {new_priority_classify_step({}, "low", "level"), "builtin.priority_classify.level",
         "priority_classify"},
        {new_priority_classify_step({}, "low", "level"), "builtin.priority_classify.level",
         "priority_classify"},
        {new_mapping_by_key_step("code", "name", {}, std::nullopt), "builtin.mapping_by_key.name",
         "mapping_by_key"},
        {new_mapping_by_key_step("code", "name", {}, s("?")), "builtin.mapping_by_key.name",
         "mapping_by_key"},
        {new_default_step("user.lang", s("de")), "builtin.default.user.lang", "default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.element.id, c.id);
        EXPECT_EQ(c.element.title, c.title) << c.id;
        // The constructors declare no reads or writes, although the steps do touch the context;
        // code that relies on these lists learns nothing about the keys from them.
        EXPECT_TRUE(c.element.reads.empty() && c.element.writes.empty()) << c.id;
        EXPECT_FALSE(c.element.dsl_form.has_value()) << c.id;
        EXPECT_FALSE(c.element.applicable_when.has_value()) << c.id;
        EXPECT_TRUE(std::holds_alternative<fault::Strict>(c.element.fault)) << c.id;
        EXPECT_TRUE(std::holds_alternative<kind::Step>(c.element.kind)) << c.id;
    }
}

// ----------------------------------------------------------- rules-to-tags

TEST(RulesToTags, CollectsTheTagsOfHoldingRulesInRuleOrder) {
    struct Case {
        const char* name;
        std::vector<TagRule> rules;
        VelkValue context;
        VelkValue expected;
    };
    // The target is always replaced by a fresh list, even when no rule holds. With age 40 and vip
    // true, 40 >= 18 adds "adult", 40 < 13 fails and the vip rule adds "vip". Duplicates stay. In
    // the case with "later", the third rule looks for that tag before the fourth rule has added
    // it, so "never" is left out. An absent key fails even a Ne comparison, where one might expect
    // "not equal" to hold.
    const std::vector<Case> cases = {
        {"no rule holds: an empty list replaces the old value",
         {{kFalse, "a"}},
         ctx({{"tags", s("old")}}),
         ctx({{"tags", arr({})}})},
        {"no rules at all", {}, ctx({{"x", i(1)}}), ctx({{"x", i(1)}, {"tags", arr({})}})},
        {"an old list is not extended",
         {{kTrue, "new"}},
         ctx({{"tags", arr({s("old")})}}),
         ctx({{"tags", arr({s("new")})}})},
        {"holding rules in rule order, others left out",
         {{cmp("age", CompareOp::Ge, i(18)), "adult"},
          {cmp("age", CompareOp::Lt, i(13)), "child"},
          {cmp("vip", CompareOp::Eq, b(true)), "vip"}},
         ctx({{"age", i(40)}, {"vip", b(true)}}),
         ctx({{"age", i(40)}, {"vip", b(true)}, {"tags", arr({s("adult"), s("vip")})}})},
        {"the same tag twice",
         {{kTrue, "x"}, {kFalse, "y"}, {kTrue, "x"}},
         ctx({}),
         ctx({{"tags", arr({s("x"), s("x")})}})},
        {"a condition sees the tags of the rules before it",
         {{kTrue, "first"},
          {has(s("first"), "tags"), "after-first"},
          {has(s("later"), "tags"), "never"},
          {kTrue, "later"}},
         ctx({}),
         ctx({{"tags", arr({s("first"), s("after-first"), s("later")})}})},
        {"an absent key makes a rule false",
         {{cmp("missing", CompareOp::Ne, i(1)), "a"}},
         ctx({}),
         ctx({{"tags", arr({})}})},
        {"a context that is not a Dict becomes one holding only the target",
         {{kTrue, "a"}},
         i(7),
         ctx({{"tags", arr({s("a")})}})},
    };
    for (const Case& c : cases) {
        expect_context(new_rules_to_tags_step(c.rules, "tags"), c.context, c.expected, c.name);
        // A second step built from the same rules must give the same context again.
        expect_context(new_rules_to_tags_step(c.rules, "tags"), c.context, c.expected, c.name);
    }
}

// The second rule finds "a" under the dotted path "out.tags", so the tags collected so far must be
// visible there, and not under a flat key of that name, while later rules are evaluated. The
// sibling "keep" must survive the write.
TEST(RulesToTags, WritesANestedTargetAndSeesItThroughItsPath) {
    const Element step =
        new_rules_to_tags_step({{kTrue, "a"}, {has(s("a"), "out.tags"), "b"}}, "out.tags");
    expect_context(step, ctx({{"out", ctx({{"keep", i(1)}})}}),
                   ctx({{"out", ctx({{"keep", i(1)}, {"tags", arr({s("a"), s("b")})}})}}),
                   "nested target");
}

TEST(RulesToTags, RunsAgainOnACopyOfTheSameContextWithTheSameResult) {
    const Element step = new_rules_to_tags_step({{kTrue, "a"}, {kTrue, "b"}}, "tags");
    const VelkValue context = ctx({{"x", i(1)}});
    // One Element is run twice here, so tags kept inside it from the first run would show up in
    // the second as extra entries.
    const StepResult first = run(step, context);
    const StepResult second = run(step, context);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // The steps received copies; this catches a write that reaches the caller's value through
    // storage shared with a copy.
    EXPECT_EQ(context, ctx({{"x", i(1)}})) << "the caller's copy is unchanged";
}

// -------------------------------------------------------- rules-to-objects

TEST(RulesToObjects, CollectsCopiesOfTheObjectsOfHoldingRules) {
    const VelkValue offer = ctx({{"code", s("A1")}, {"pct", i(10)}});
    struct Case {
        const char* name;
        std::vector<ObjectRule> rules;
        VelkValue context;
        VelkValue expected;
    };
    // Null is collected like any other object and is not treated as a gap: four rules of which
    // three hold give a list of three, with the offer in it twice. An old value at the target,
    // such as the 3 in the first case, is dropped.
    const std::vector<Case> cases = {
        {"no rule holds", {{kFalse, offer}}, ctx({{"hits", i(3)}}), ctx({{"hits", arr({})}})},
        {"objects of every variant, Null included, in rule order",
         {{kTrue, offer}, {kFalse, i(2)}, {kTrue, VelkValue::null()}, {kTrue, offer}},
         ctx({}),
         ctx({{"hits", arr({offer, VelkValue::null(), offer})}})},
        {"a condition sees the objects before it",
         {{kTrue, i(5)}, {has(i(5), "hits"), s("saw five")}},
         ctx({}),
         ctx({{"hits", arr({i(5), s("saw five")})}})},
        {"a context that is not a Dict", {{kTrue, i(1)}}, s("text"), ctx({{"hits", arr({i(1)})}})},
    };
    for (const Case& c : cases) {
        expect_context(new_rules_to_objects_step(c.rules, "hits"), c.context, c.expected, c.name);
        expect_context(new_rules_to_objects_step(c.rules, "hits"), c.context, c.expected, c.name);
    }
}

// ------------------------------------------------------- priority-classify

TEST(PriorityClassify, WritesTheLabelOfTheMostUrgentHoldingRule) {
    // The largest unsigned priority guards the comparison: read as a signed 32-bit number it would
    // be -1 and would wrongly beat 0.
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        const char* name;
        std::vector<PriorityRule> rules;
        VelkValue context;
        const char* label;
    };
    // The smallest priority number among the holding rules wins, and equal numbers fall back to
    // the order given. With priorities 5, 0, 5, 5 and the 0 not holding, the first 5 gives "b"; a
    // sort that does not keep the order of ties could yield "c" or "d". A score of 60 fails > 90
    // but passes > 50, so the label is "mid".
    const std::vector<Case> cases = {
        {"priority 1 wins over an earlier priority 2",
         {{kTrue, 2, "two"}, {kTrue, 1, "one"}},
         ctx({}),
         "one"},
        {"priority 1 wins when written first",
         {{kTrue, 1, "one"}, {kTrue, 2, "two"}},
         ctx({}),
         "one"},
        {"a tie keeps the given order",
         {{kTrue, 3, "first"}, {kTrue, 3, "second"}},
         ctx({}),
         "first"},
        {"a tie behind a more urgent rule that does not hold",
         {{kTrue, 5, "b"}, {kFalse, 0, "zero"}, {kTrue, 5, "c"}, {kTrue, 5, "d"}},
         ctx({}),
         "b"},
        {"0 is more urgent than the largest priority",
         {{kTrue, kMax, "max"}, {kTrue, 0, "zero"}},
         ctx({}),
         "zero"},
        {"a less urgent rule that holds",
         {{cmp("score", CompareOp::Gt, i(90)), 1, "high"},
          {cmp("score", CompareOp::Gt, i(50)), 2, "mid"}},
         ctx({{"score", i(60)}}),
         "mid"},
        {"no rule holds", {{kFalse, 1, "one"}}, ctx({}), "fallback"},
        {"no rules", {}, ctx({}), "fallback"},
    };
    for (const Case& c : cases) {
        // The expected context is the input with nothing but "level" set, so keys such as "score"
        // must come through unchanged.
        VelkValue expected = set_path(c.context, "level", s(c.label));
        expect_context(new_priority_classify_step(c.rules, "fallback", "level"), c.context,
                       expected, c.name);
        expect_context(new_priority_classify_step(c.rules, "fallback", "level"), c.context,
                       expected, c.name);
    }
}

TEST(PriorityClassify, ReplacesTheTargetAndTurnsANonDictContextIntoADict) {
    // Without rules the fallback label is written on each run, which leaves only the handling of
    // the target path and of the context to be tested.
    const Element step = new_priority_classify_step({}, "none", "out.level");
    expect_context(step, ctx({{"out", ctx({{"level", i(4)}})}}),
                   ctx({{"out", ctx({{"level", s("none")}})}}), "replaced");
    expect_context(step, arr({i(1)}), ctx({{"out", ctx({{"level", s("none")}})}}), "not a Dict");
}

// ---------------------------------------------------------- mapping-by-key

TEST(MappingByKey, LooksTheTextUpOrFallsBack) {
    const std::map<std::string, VelkValue> table = {
        {"de", s("Deutsch")},
        {"en", s("English")},
        {"", s("empty key")},
        {"x", ctx({{"nested", arr({i(1)})}})},
    };
    struct Case {
        const char* name;
        std::optional<VelkValue> fallback;
        VelkValue source;
        VelkValue written;
    };
    // An absent fallback and a Null fallback are different things: std::nullopt means there is
    // none, while an engaged optional holding Null makes the step write Null. The fallback counts
    // only when the lookup misses, so "en" gives "English" and not "?".
    const std::vector<Case> cases = {
        {"found", std::nullopt, s("de"), s("Deutsch")},
        {"found although a fallback is given", s("?"), s("en"), s("English")},
        {"the empty text is a key like any other", std::nullopt, s(""), s("empty key")},
        {"a mapped Dict is written whole", std::nullopt, s("x"), ctx({{"nested", arr({i(1)})}})},
        {"not found: the fallback", s("?"), s("fr"), s("?")},
        {"not found: a Null fallback writes Null", VelkValue::null(), s("fr"), VelkValue::null()},
        {"letter case counts", s("?"), s("DE"), s("?")},
    };
    for (const Case& c : cases) {
        // The target starts as 0, a value no case expects, so a step that succeeds without writing
        // is noticed.
        const VelkValue context = ctx({{"lang", c.source}, {"name", i(0)}});
        const VelkValue expected = ctx({{"lang", c.source}, {"name", c.written}});
        expect_context(new_mapping_by_key_step("lang", "name", table, c.fallback), context,
                       expected, c.name);
        expect_context(new_mapping_by_key_step("lang", "name", table, c.fallback), context,
                       expected, c.name);
    }
}

TEST(MappingByKey, Failures) {
    // The key "1" is there on purpose: if the Int 1 were turned into text it would be found as
    // "one", and the type mismatch expected below would not occur.
    const std::map<std::string, VelkValue> table = {{"1", s("one")}, {"de", s("Deutsch")}};
    struct Case {
        const char* name;
        std::optional<VelkValue> fallback;
        VelkValue context;
        EngineError error;
    };
    // The same error kind carries two meanings. When the source text is not in the table it names
    // that text, "fr"; when the source itself is absent it names the full path, "in.lang". A
    // fallback covers only the first situation, so an absent or wrongly typed source fails even
    // when "?" is given.
    const std::vector<Case> cases = {
        {"an unmapped text without fallback names the text", std::nullopt,
         ctx({{"in", ctx({{"lang", s("fr")}})}}), EngineError::key_not_found("fr")},
        {"letter case counts", std::nullopt, ctx({{"in", ctx({{"lang", s("De")}})}}),
         EngineError::key_not_found("De")},
        {"an absent source names the whole path", s("?"), ctx({{"in", ctx({})}}),
         EngineError::key_not_found("in.lang")},
        {"an Int is not looked up, even with a fallback", s("?"),
         ctx({{"in", ctx({{"lang", i(1)}})}}), EngineError::type_mismatch("String", "other")},
        {"Null is not a String", std::nullopt, ctx({{"in", ctx({{"lang", VelkValue::null()}})}}),
         EngineError::type_mismatch("String", "other")},
        {"a context that is not a Dict has no source", s("?"), s("de"),
         EngineError::key_not_found("in.lang")},
    };
    for (const Case& c : cases) {
        expect_error(new_mapping_by_key_step("in.lang", "out", table, c.fallback), c.context,
                     c.error, c.name);
    }
    // Pins the rendered message as well, which the comparison of EngineError values above does not
    // look at.
    const StepResult result =
        run(new_mapping_by_key_step("k", "out", table, std::nullopt), ctx({{"k", s("fr")}}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "key not found: fr");
}

// ------------------------------------------------------------------ default

TEST(DefaultStep, FillsOnlyAbsentOrNullKeys) {
    struct Case {
        const char* name;
        const char* key;
        VelkValue context;
        VelkValue expected;
    };
    // The fallback is itself a Dict, so the cases also show that it is written whole and not
    // merged into what is there.
    const VelkValue fallback = ctx({{"lang", s("de")}});
    // Only an absent key or Null counts as unset; false, 0, empty text and an empty Array are real
    // values and stay. For "a.b" the parent is created when absent, and a parent that is a text is
    // replaced by a Dict, so the old text "x" is lost.
    const std::vector<Case> cases = {
        {"false is kept", "k", ctx({{"k", b(false)}}), ctx({{"k", b(false)}})},
        {"0 is kept", "k", ctx({{"k", i(0)}}), ctx({{"k", i(0)}})},
        {"an empty text is kept", "k", ctx({{"k", s("")}}), ctx({{"k", s("")}})},
        {"an empty Array is kept", "k", ctx({{"k", arr({})}}), ctx({{"k", arr({})}})},
        {"Null is replaced", "k", ctx({{"k", VelkValue::null()}, {"o", i(1)}}),
         ctx({{"k", fallback}, {"o", i(1)}})},
        {"an absent key is written", "k", ctx({{"o", i(1)}}), ctx({{"k", fallback}, {"o", i(1)}})},
        {"an absent nested key creates its dictionary", "a.b", ctx({}),
         ctx({{"a", ctx({{"b", fallback}})}})},
        {"a nested key below a text replaces the text", "a.b", ctx({{"a", s("x")}}),
         ctx({{"a", ctx({{"b", fallback}})}})},
        {"a present nested key is kept", "a.b", ctx({{"a", ctx({{"b", i(2)}})}}),
         ctx({{"a", ctx({{"b", i(2)}})}})},
        {"a context that is not a Dict becomes one holding only the key", "k", b(true),
         ctx({{"k", fallback}})},
    };
    for (const Case& c : cases) {
        expect_context(new_default_step(c.key, fallback), c.context, c.expected, c.name);
    }
}

} // namespace
} // namespace velk
