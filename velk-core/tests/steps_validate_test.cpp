/*
 * Runs the element built by new_validate_step against small contexts and compares the whole
 * context that comes back. The step reads the source key, tests each rule with the source's value
 * on the left, then writes a Bool under the result key and an Array of the failed rules' messages
 * under the errors key. The rules see the context as it was before either write, and the errors
 * are written last. Expected contexts come from the shared builders or from set_path.
 */
#include "value_builders.hpp"
#include "velk/core/steps/validate_step.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velk {
namespace {

using namespace velk::test;

// Makes a rule whose right side is a fixed value. The operator comes first here, whereas
// ValidateRule itself is initialized as message, operand, operator.
ValidateRule rule(CompareOp op, VelkValue right, std::string message) {
    return ValidateRule{std::move(message), Operand::literal(std::move(right)), op};
}

// The source key goes into the id whole, dot included. The element declares no reads or writes
// although it is given three keys.
TEST(ValidateStepElement, IdEndsWithTheSourceKey) {
    const Element element = new_validate_step("form.age", {}, "ok", "errors");
    EXPECT_EQ(element.id, "builtin.validate.form.age");
    EXPECT_EQ(element.title, "validate");
    EXPECT_TRUE(element.reads.empty() && element.writes.empty());
    EXPECT_FALSE(element.dsl_form.has_value());
    EXPECT_TRUE(std::holds_alternative<fault::Strict>(element.fault));
}

TEST(ValidateStep, RecordsTheOutcomeAndTheMessagesOfFailedRules) {
    // Both bounds are exclusive: 5 satisfies both rules, 12 breaks only the second and -3 only the
    // first.
    const std::vector<ValidateRule> range = {rule(CompareOp::Gt, i(0), "zu klein"),
                                             rule(CompareOp::Lt, i(10), "zu groß")};
    struct Case {
        const char* name;
        std::vector<ValidateRule> rules;
        VelkValue context; // the source is "v"
        bool valid;
        VelkValue errors;
    };
    // With v = 3, the rules == "a", != 3 and == "b" all fail and give three messages, so a failure
    // does not stop the evaluation. An absent source fails even !=, yet with no rules the outcome
    // is still valid.
    const std::vector<Case> cases = {
        {"no rules", {}, ctx({{"v", i(1)}}), true, arr({})},
        {"no rules, source absent", {}, ctx({}), true, arr({})},
        {"every rule holds", range, ctx({{"v", i(5)}}), true, arr({})},
        {"only the second rule fails", range, ctx({{"v", i(12)}}), false, arr({s("zu groß")})},
        {"only the first rule fails", range, ctx({{"v", i(-3)}}), false, arr({s("zu klein")})},
        {"every rule is evaluated, messages in rule order",
         {rule(CompareOp::Eq, s("a"), "m1"), rule(CompareOp::Ne, i(3), "m2"),
          rule(CompareOp::Eq, s("b"), "m3")},
         ctx({{"v", i(3)}}),
         false,
         arr({s("m1"), s("m2"), s("m3")})},
        {"the same message twice",
         {rule(CompareOp::Gt, i(100), "Ungültig"), rule(CompareOp::Eq, i(0), "Ungültig")},
         ctx({{"v", i(5)}}),
         false,
         arr({s("Ungültig"), s("Ungültig")})},
        {"an absent source fails every rule, != included",
         {rule(CompareOp::Ne, i(1), "ne"), rule(CompareOp::Gt, i(0), "gt")},
         ctx({{"other", i(1)}}),
         false,
         arr({s("ne"), s("gt")})},
        {"membership with the source on the left",
         {rule(CompareOp::In, arr({s("de"), s("en")}), "Sprache")},
         ctx({{"v", s("fr")}}),
         false,
         arr({s("Sprache")})},
        {"a text is not compared with a number",
         {rule(CompareOp::Ge, i(0), "keine Zahl")},
         ctx({{"v", s("5")}}),
         false,
         arr({s("keine Zahl")})},
    };
    for (const Case& c : cases) {
        const StepResult result = run(new_validate_step("v", c.rules, "ok", "errors"), c.context);
        // The dereference below needs a value, so an error ends the test here and the later cases
        // do not run.
        ASSERT_TRUE(result.has_value()) << c.name;
        // Starting from the case's own context also checks that the step leaves the other entries
        // alone.
        const VelkValue expected =
            set_path(set_path(c.context, "ok", b(c.valid)), "errors", c.errors);
        EXPECT_EQ(*result, expected) << c.name << ": got " << diagnostic_text(*result);
    }
}

TEST(ValidateStep, RightOperandsMayBeKeys) {
    const std::vector<ValidateRule> rules = {
        ValidateRule{"über dem Limit", Operand::key("limits.max"), CompareOp::Le},
        ValidateRule{"Limit fehlt", Operand::key("limits.min"), CompareOp::Ge},
    };
    const StepResult result = run(new_validate_step("amount", rules, "check.ok", "check.errors"),
                                  ctx({{"amount", i(50)}, {"limits", ctx({{"max", i(40)}})}}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result,
              ctx({{"amount", i(50)},
                   {"limits", ctx({{"max", i(40)}})},
                   {"check", ctx({{"ok", b(false)},
                                  {"errors", arr({s("über dem Limit"), s("Limit fehlt")})}})}}));
}

// With one key for both targets the later write wins. In the opposite order "out" would end up as
// a Bool.
TEST(ValidateStep, WritesTheErrorsAfterTheResult) {
    const std::vector<ValidateRule> rules = {rule(CompareOp::Eq, i(1), "nicht eins")};
    const StepResult same_key =
        run(new_validate_step("v", rules, "out", "out"), ctx({{"v", i(2)}}));
    ASSERT_TRUE(same_key.has_value());
    EXPECT_EQ(*same_key, ctx({{"v", i(2)}, {"out", arr({s("nicht eins")})}}));

    // The empty array is written too; if it were skipped, "out" would hold true here.
    const StepResult all_held =
        run(new_validate_step("v", rules, "out", "out"), ctx({{"v", i(1)}}));
    ASSERT_TRUE(all_held.has_value());
    EXPECT_EQ(*all_held, ctx({{"v", i(1)}, {"out", arr({})}}));
}

TEST(ValidateStep, RulesSeeTheContextAsReceived) {
    // The result key is the source: the rules compare the value it held before.
    const std::vector<ValidateRule> rules = {rule(CompareOp::Eq, i(7), "a"),
                                             rule(CompareOp::Eq, i(7), "b")};
    const StepResult result = run(new_validate_step("v", rules, "v", "errors"), ctx({{"v", i(7)}}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, ctx({{"v", b(true)}, {"errors", arr({})}}));
}

TEST(ValidateStep, AContextThatIsNotADictBecomesOneWithBothKeys) {
    const std::vector<ValidateRule> rules = {rule(CompareOp::Eq, i(1), "fehlt")};
    // The context is itself the Int 1, but the rule == 1 still fails because a source is only
    // found inside a Dict.
    const StepResult result = run(new_validate_step("v", rules, "ok", "errors"), i(1));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, ctx({{"ok", b(false)}, {"errors", arr({s("fehlt")})}}));
}

} // namespace
} // namespace velk
