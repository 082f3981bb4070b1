// The arithmetic, math-round, math-clamp and type-cast steps.

#include "value_builders.hpp"
#include "velk/core/steps/numeric_steps.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>

namespace velk {
namespace {

using namespace velk::test;

// The limits are named because the overflow and saturation cases step exactly one past them or
// stop right on them.
constexpr std::int64_t int_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int_min = std::numeric_limits<std::int64_t>::min();
constexpr double inf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so a case expecting it could not pass with a plain
// comparison of doubles. The tests of steps compare rendered text instead, where two NaN values
// read the same.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The value the step wrote at `target` in its diagnostic form (which tells Int
// from Double, -0.0 from 0.0 and shows NaN), or the rendered error.
std::string outcome(const StepResult& result, std::string_view target) {
    // A failed result has no context to look into, so the error is rendered before the result is
    // dereferenced.
    if (!result)
        return result.error().message();
    // Looks the target up by its dotted path, so a step that wrote out.v as one flat key or at
    // another place would not pass as a success.
    const VelkValue* written = get_path(*result, target);
    // The placeholder keeps a step that succeeds without writing its target apart from one that
    // writes a null, and it avoids a null dereference.
    return written == nullptr ? "<nothing written>" : diagnostic_text(*written);
}

// What a case expects: a value at the target or the rendered error.
struct Expect {
    // Decides which side counts: when it is set the case expects success, and when it is empty the
    // error text is compared.
    std::optional<VelkValue> value;
    std::string error;
    static Expect ok(VelkValue v) { return {std::move(v), {}}; }
    static Expect fails(std::string message) { return {std::nullopt, std::move(message)}; }
    // Renders the expectation the way outcome renders a result, so success and failure cases share
    // one string comparison. An expected Int 3 does not match a Double 3.0, because the diagnostic
    // form names the type.
    [[nodiscard]] std::string text() const { return value ? diagnostic_text(*value) : error; }
};

// ------------------------------------------------------------ elements

TEST(NumericStepElements, CarryTheKindsIdAndTitleAndNothingElse) {
    // Checks construction without running a step. The keys include dotted and undotted targets,
    // and division gets the same id segment and title as addition, since the operator takes no
    // part in either.
    const struct {
        Element element;
        std::string id;
        std::string title;
    } cases[] = {
        {new_arithmetic_step(ArithOp::Add, Operand::literal(i(1)), Operand::key("b"), "t.sum"),
         "builtin.arithmetic.t.sum", "arithmetic"},
        {new_arithmetic_step(ArithOp::Div, Operand::key("a"), Operand::key("b"), "q"),
         "builtin.arithmetic.q", "arithmetic"},
        {new_math_round_step("x", RoundMode::Floor, 2, "r"), "builtin.math_round.r", "math-round"},
        {new_math_clamp_step("x", 0.0, 1.0, "c"), "builtin.math_clamp.c", "math-clamp"},
        {new_type_cast_step("x", CastTarget::Bool, "flag"), "builtin.type_cast.flag", "type-cast"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.element.id, c.id);
        EXPECT_EQ(c.element.title, c.title);
        EXPECT_TRUE(c.element.description.empty());
        EXPECT_TRUE(c.element.reads.empty());
        EXPECT_TRUE(c.element.writes.empty());
        // These constructors leave the statement form empty, so code that needs one cannot expect
        // it from the constructor alone.
        EXPECT_FALSE(c.element.dsl_form.has_value());
        EXPECT_FALSE(c.element.entry.has_value());
        EXPECT_FALSE(c.element.exit.has_value());
        EXPECT_FALSE(c.element.applicable_when.has_value());
        EXPECT_TRUE(std::holds_alternative<fault::Strict>(c.element.fault));
        EXPECT_TRUE(std::holds_alternative<kind::Step>(c.element.kind));
    }
}

// ---------------------------------------------------------- arithmetic

struct ArithmeticCase {
    // Becomes part of the test's name through case_name, so it has to be unique within the
    // instantiation and made of letters, digits and underscores, as GoogleTest requires.
    const char* name;
    ArithOp op;
    VelkValue left;
    VelkValue right;
    Expect expect;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ArithmeticCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ArithmeticCase& c, std::ostream* os) {
    *os << c.name;
}

std::string case_name(const ::testing::TestParamInfo<ArithmeticCase>& info) {
    return info.param.name;
}

// Needs no fixture state. It exists to tie TEST_P to the parameter type, and the cases arrive
// through the instantiation below.
class ArithmeticTable : public ::testing::TestWithParam<ArithmeticCase> {};

// Every case runs with literal operands and with key operands, through both
// constructors.
TEST_P(ArithmeticTable, ComputesOrFails) {
    const ArithmeticCase& c = GetParam();
    // Puts the same two values under in.l and in.r, so the key operands resolve to exactly what
    // the literal operands hold and both elements must give the same outcome.
    const VelkValue context =
        VelkValue::dict({{"in", VelkValue::dict({{"l", c.left}, {"r", c.right}})}});
    const Element elements[] = {
        new_arithmetic_step(c.op, Operand::literal(c.left), Operand::literal(c.right), "out.v"),
        new_arithmetic_step(c.op, Operand::key("in.l"), Operand::key("in.r"), "out.v"),
    };
    // Both elements run against the same context, so a case that passes with literals and fails
    // with keys points to operand lookup and not to the arithmetic.
    for (const Element& element : elements) {
        EXPECT_EQ(outcome(run(element, context), "out.v"), c.expect.text());
    }
}

// Int results are exact or an error, while a Double on either side moves the whole operation to
// Double. For IntMulOverflow, int_max / 2 + 1 is 2^62, and doubling it gives 2^63, one above the
// largest Int. Division of two Ints gives a Double even without a remainder, so the smallest Int
// divided by -1 is 2^63 and no overflow. Type checks precede the zero check, which is why null
// divided by 0 reports the type.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ArithmeticTable,
    ::testing::Values(
        ArithmeticCase{"IntAdd", ArithOp::Add, i(2), i(3), Expect::ok(i(5))},
        ArithmeticCase{"IntSubIsLeftMinusRight", ArithOp::Sub, i(2), i(5), Expect::ok(i(-3))},
        ArithmeticCase{"IntMul", ArithOp::Mul, i(-4), i(5), Expect::ok(i(-20))},
        ArithmeticCase{"IntAddReachingTheLimits", ArithOp::Add, i(int_max - 1), i(1),
                       Expect::ok(i(int_max))},
        ArithmeticCase{"IntSubReachingTheSmallest", ArithOp::Sub, i(int_min + 1), i(1),
                       Expect::ok(i(int_min))},
        ArithmeticCase{"IntAddOverflow", ArithOp::Add, i(int_max), i(1),
                       Expect::fails("execution failed: integer overflow")},
        ArithmeticCase{"IntAddUnderflow", ArithOp::Add, i(int_min), i(-1),
                       Expect::fails("execution failed: integer overflow")},
        ArithmeticCase{"IntSubOverflow", ArithOp::Sub, i(0), i(int_min),
                       Expect::fails("execution failed: integer overflow")},
        ArithmeticCase{"IntMulOverflow", ArithOp::Mul, i(int_max / 2 + 1), i(2),
                       Expect::fails("execution failed: integer overflow")},
        ArithmeticCase{"IntMulSmallestByMinusOne", ArithOp::Mul, i(int_min), i(-1),
                       Expect::fails("execution failed: integer overflow")},
        ArithmeticCase{"IntDivGivesDouble", ArithOp::Div, i(7), i(2), Expect::ok(d(3.5))},
        ArithmeticCase{"IntDivWithoutRemainderGivesDouble", ArithOp::Div, i(6), i(3),
                       Expect::ok(d(2.0))},
        ArithmeticCase{"IntDivSmallestByMinusOne", ArithOp::Div, i(int_min), i(-1),
                       Expect::ok(d(9223372036854775808.0))},
        ArithmeticCase{"IntDivByZero", ArithOp::Div, i(1), i(0),
                       Expect::fails("execution failed: division by zero")},
        ArithmeticCase{"IntPlusDouble", ArithOp::Add, i(5), d(0.5), Expect::ok(d(5.5))},
        ArithmeticCase{"DoublesStayDouble", ArithOp::Add, d(2.0), d(3.0), Expect::ok(d(5.0))},
        ArithmeticCase{"DoubleSub", ArithOp::Sub, d(1.0), i(3), Expect::ok(d(-2.0))},
        ArithmeticCase{"LargeIntInDoubleArithmeticIsRounded", ArithOp::Mul, i(int_max), d(1.0),
                       Expect::ok(d(9223372036854775808.0))},
        ArithmeticCase{"DoubleOverflowIsInfinity", ArithOp::Mul, d(1e308), i(10),
                       Expect::ok(d(inf))},
        ArithmeticCase{"DoubleDivByIntZero", ArithOp::Div, d(1.5), i(0),
                       Expect::fails("execution failed: division by zero")},
        ArithmeticCase{"DoubleDivByNegativeZero", ArithOp::Div, d(1.0), d(-0.0),
                       Expect::fails("execution failed: division by zero")},
        ArithmeticCase{"DivByNaNIsNaN", ArithOp::Div, d(1.0), d(nan), Expect::ok(d(nan))},
        ArithmeticCase{"InfinityMinusInfinityIsNaN", ArithOp::Sub, d(inf), d(inf),
                       Expect::ok(d(nan))},
        ArithmeticCase{"TextOfDigitsIsNoNumber", ArithOp::Add, s("5"), i(1),
                       Expect::fails("type mismatch: expected Int or Double, got other")},
        ArithmeticCase{"RightBoolIsNoNumber", ArithOp::Add, i(1), b(true),
                       Expect::fails("type mismatch: expected Int or Double, got other")},
        ArithmeticCase{"NullIsNoNumberEvenForDivByZero", ArithOp::Div, VelkValue::null(), i(0),
                       Expect::fails("type mismatch: expected Int or Double, got other")}),
    case_name);

// Both operands are looked up before either is checked for its type. In the second case a.x is
// text and so no number, yet the error names the absent b.missing. With both absent, the left path
// is reported.
TEST(ArithmeticStep, AbsentOperandsFailWithTheirPathLeftFirst) {
    const VelkValue context = VelkValue::dict({{"a", VelkValue::dict({{"x", s("text")}})}});
    const struct {
        Operand left;
        Operand right;
        const char* error;
    } cases[] = {
        {Operand::key("a.missing"), Operand::key("b.missing"), "key not found: a.missing"},
        {Operand::key("a.x"), Operand::key("b.missing"), "key not found: b.missing"},
        {Operand::literal(s("5")), Operand::key("a.x.y"), "key not found: a.x.y"},
    };
    for (const auto& c : cases) {
        const Element element = new_arithmetic_step(ArithOp::Add, c.left, c.right, "t");
        EXPECT_EQ(outcome(run(element, context), "t"), c.error);
    }
}

// The target is also both operands, so the step has to read 2 twice before it writes 4 over it.
// Comparing the whole context shows that the neighbouring key survives.
TEST(ArithmeticStep, KeepsTheRestOfTheContext) {
    const VelkValue context = VelkValue::dict({{"a", i(2)}, {"keep", s("x")}});
    const StepResult result =
        run(new_arithmetic_step(ArithOp::Mul, Operand::key("a"), Operand::key("a"), "a"), context);
    // Fatal, since the next line dereferences the result, and it prints the step's error when the
    // run fails.
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(diagnostic_text(*result),
              diagnostic_text(VelkValue::dict({{"a", i(4)}, {"keep", s("x")}})));
}

// Literal operands need nothing from the context, so the step succeeds even over a bare Int.
// Writing t.v then replaces the 7 by a new dictionary holding the nested target.
TEST(ArithmeticStep, OverContextThatIsNoDictLeavesOnlyTheTarget) {
    const StepResult result = run(
        new_arithmetic_step(ArithOp::Add, Operand::literal(i(1)), Operand::literal(i(2)), "t.v"),
        i(7));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(diagnostic_text(*result),
              diagnostic_text(VelkValue::dict({{"t", VelkValue::dict({{"v", i(3)}})}})));
}

// ---------------------------------------------------------- math-round

struct RoundCase {
    VelkValue value;
    RoundMode mode;
    std::uint8_t decimals;
    // Its type is part of the expectation: with 0 decimals the result is an Int, with 1 or more a
    // Double, even when the input is an Int. So 5 to one decimal is expected as 5.0.
    VelkValue expected;
};

// The value is multiplied by a power of ten, rounded, and divided back, with halves going away
// from zero in Round mode. The scaling is done in binary doubles: 1.005 * 100 lands just below
// 100.5 and gives 1.0, while 2.675 * 100 comes out as 267.5 and gives 2.68. A scaled value beyond
// the double range stays infinite, as with 1e300 to 10 decimals, but 1.5 to 255 decimals still
// fits and comes back unchanged.
TEST(MathRoundStep, RoundsTheScaledValueByMode) {
    const RoundCase cases[] = {
        // The four modes on positives and negatives, 0 decimals: an Int.
        {d(2.5), RoundMode::Round, 0, i(3)},
        {d(-2.5), RoundMode::Round, 0, i(-3)},
        {d(-2.4), RoundMode::Round, 0, i(-2)},
        {d(2.7), RoundMode::Floor, 0, i(2)},
        {d(-2.5), RoundMode::Floor, 0, i(-3)},
        {d(2.2), RoundMode::Ceil, 0, i(3)},
        {d(-2.5), RoundMode::Ceil, 0, i(-2)},
        {d(2.7), RoundMode::Trunc, 0, i(2)},
        {d(-2.7), RoundMode::Trunc, 0, i(-2)},
        // Decimals: a Double; rounding acts on the scaled double.
        {d(3.14159), RoundMode::Ceil, 2, d(3.15)},
        {d(3.14159), RoundMode::Floor, 3, d(3.141)},
        {d(-3.14159), RoundMode::Trunc, 2, d(-3.14)},
        {d(-3.14159), RoundMode::Floor, 2, d(-3.15)},
        {d(1.005), RoundMode::Round, 2, d(1.0)},
        {d(2.675), RoundMode::Round, 2, d(2.68)},
        {d(-0.004), RoundMode::Round, 2, d(-0.0)},
        {d(1.5), RoundMode::Round, 255, d(1.5)},
        // Ints.
        {i(5), RoundMode::Round, 0, i(5)},
        {i(5), RoundMode::Round, 1, d(5.0)},
        {i(-7), RoundMode::Floor, 0, i(-7)},
        // Conversion to Int saturates.
        {d(1e300), RoundMode::Round, 0, i(int_max)},
        {d(-1e300), RoundMode::Round, 0, i(int_min)},
        {d(9223372036854775808.0), RoundMode::Floor, 0, i(int_max)},
        {d(-9223372036854775808.0), RoundMode::Ceil, 0, i(int_min)},
        {i(int_max), RoundMode::Round, 0, i(int_max)},
        {d(9223372036854774784.0), RoundMode::Round, 0, i(9223372036854774784)},
        {d(inf), RoundMode::Floor, 0, i(int_max)},
        {d(-inf), RoundMode::Ceil, 0, i(int_min)},
        {d(nan), RoundMode::Round, 0, i(0)},
        // A scaled value that overflows stays infinite.
        {d(1e300), RoundMode::Round, 10, d(inf)},
        {d(nan), RoundMode::Round, 2, d(nan)},
    };
    for (const RoundCase& c : cases) {
        // The table has no names, so the trace is put together from the inputs. The mode is shown
        // as its underlying number.
        SCOPED_TRACE(diagnostic_text(c.value) + " to " + std::to_string(c.decimals) + " mode " +
                     std::to_string(static_cast<int>(c.mode)));
        const Element element = new_math_round_step("n", c.mode, c.decimals, "out");
        // Comparing the rendered forms separates Int from Double and keeps the sign of zero, which
        // the case rounding -0.004 to -0.0 depends on.
        EXPECT_EQ(outcome(run(element, VelkValue::dict({{"n", c.value}})), "out"),
                  diagnostic_text(c.expected));
    }
}

// ---------------------------------------------------------- math-clamp

TEST(MathClampStep, LimitsToTheRangeAsDouble) {
    // Infinite bounds stand for an open side, and a bound equal to the value leaves it alone: -0.0
    // equals the minimum 0.0 and keeps its sign. With the bounds crossed, the lower one acts first
    // and the upper one last, so 5 into 10..0 is raised to 10 and then cut to 0. NaN passes
    // through in either case.
    const struct {
        VelkValue value;
        double min;
        double max;
        VelkValue expected;
    } cases[] = {
        {i(15), 0.0, 10.0, d(10.0)},
        {i(-3), 0.0, 10.0, d(0.0)},
        {i(7), 0.0, 10.0, d(7.0)},
        {d(2.5), 0.0, 10.0, d(2.5)},
        {d(-0.0), 0.0, 10.0, d(-0.0)},
        {d(1e300), 5.0, inf, d(1e300)},
        {d(1.0), 5.0, inf, d(5.0)},
        {d(-1e300), -inf, 5.0, d(-1e300)},
        {d(-inf), -inf, inf, d(-inf)},
        {d(nan), 0.0, 10.0, d(nan)},
        // min above max: every number ends at max.
        {i(5), 10.0, 0.0, d(0.0)},
        {i(-5), 10.0, 0.0, d(0.0)},
        {i(15), 10.0, 0.0, d(0.0)},
        {d(nan), 10.0, 0.0, d(nan)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(diagnostic_text(c.value) + " into " + std::to_string(c.min) + ".." +
                     std::to_string(c.max));
        const Element element = new_math_clamp_step("n", c.min, c.max, "out");
        EXPECT_EQ(outcome(run(element, VelkValue::dict({{"n", c.value}})), "out"),
                  diagnostic_text(c.expected));
    }
}

// Runs round and clamp over the same sources, because both must report the same errors. A missing
// key and a value of the wrong type are different failures, and null counts as present but not a
// number.
TEST(MathSteps, RefuseAbsentSourcesAndNonNumbers) {
    const VelkValue context = VelkValue::dict(
        {{"a", VelkValue::dict({{"text", s("3")}, {"flag", b(true)}, {"none", VelkValue::null()}})},
         {"list", VelkValue::list({i(1)})}});
    const struct {
        // The path a.text.deeper runs into a text halfway and is reported as not found, whereas
        // a.text itself exists and gives a type mismatch.
        const char* source;
        const char* error;
    } cases[] = {
        {"a.missing", "key not found: a.missing"},
        {"a.text.deeper", "key not found: a.text.deeper"},
        {"a.text", "type mismatch: expected Number, got other"},
        {"a.flag", "type mismatch: expected Number, got other"},
        {"a.none", "type mismatch: expected Number, got other"},
        {"list", "type mismatch: expected Number, got other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(
            outcome(run(new_math_round_step(c.source, RoundMode::Round, 0, "out"), context), "out"),
            c.error);
        EXPECT_EQ(outcome(run(new_math_clamp_step(c.source, 0.0, 1.0, "out"), context), "out"),
                  c.error);
    }
}

// A bare Int has no keys, so the lookup fails as it would in a dictionary without n. The context
// itself is not taken as the value to clamp.
TEST(MathSteps, OverContextThatIsNoDictTheSourceIsAbsent) {
    EXPECT_EQ(outcome(run(new_math_clamp_step("n", 0.0, 1.0, "out"), i(5)), "out"),
              "key not found: n");
}

// Tests the conversion directly, without a step around it. Casting a double outside the Int range
// is undefined in C++, so the limits have to be handled before the cast.
TEST(TruncateToIntSaturating, TruncatesTowardsZeroAndSaturates) {
    // The rows sit on both sides of the edge. Doubles just below 2^63 are 1024 apart, so
    // 9223372036854774784 is the last one that fits, and 2^63 itself already saturates. On the
    // negative side -2^63 is exactly the smallest Int and needs no saturation. NaN has no nearest
    // Int and becomes 0.
    const struct {
        double value;
        std::int64_t expected;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {9223372036854774784.0, 9223372036854774784}, // largest double below 2^63
        {-9223372036854774784.0, -9223372036854774784},
        {9223372036854775808.0, int_max},  // 2^63
        {-9223372036854775808.0, int_min}, // -2^63, exactly the smallest Int
        {-9223372036854777856.0, int_min}, // first double below -2^63
        {1e19, int_max},
        {-1e19, int_min},
        {inf, int_max},
        {-inf, int_min},
        {nan, 0},
        {-nan, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(truncate_to_int_saturating(c.value), c.expected) << c.value;
    }
}

// ----------------------------------------------------------- type-cast

struct CastCase {
    const char* name;
    VelkValue value;
    CastTarget to;
    Expect expect;
};

// Serves the same purpose as the overload for ArithmeticCase, which does not accept this type.
void PrintTo(const CastCase& c, std::ostream* os) {
    *os << c.name;
}

std::string cast_case_name(const ::testing::TestParamInfo<CastCase>& info) {
    return info.param.name;
}

class TypeCastTable : public ::testing::TestWithParam<CastCase> {};

// Reads from a nested key and writes to a top-level one, so the source lookup is part of what each
// case exercises.
TEST_P(TypeCastTable, ConvertsOrFails) {
    const CastCase& c = GetParam();
    const Element element = new_type_cast_step("in.v", c.to, "out");
    const VelkValue context = VelkValue::dict({{"in", VelkValue::dict({{"v", c.value}})}});
    EXPECT_EQ(outcome(run(element, context), "out"), c.expect.text());
}

// Shared by the Int and String tables: a cast to Int must leave the array as it is, while a cast
// to String turns it into its diagnostic text. Changing its items means changing that expected
// text too.
const VelkValue sample_array = VelkValue::array({i(1), s("a")});
// The empty label is what appears as label: None in the expected text.
const VelkValue sample_ref = VelkValue::ref(VelkRef{"file:///a.txt", std::nullopt});

// Doubles and texts treat the range differently: 1e19 as a Double saturates to the largest Int,
// but the text 9223372036854775808 fails. A text must be a whole integer from its first character
// to its last, so 12.0 and a leading blank are refused, while a plus sign and leading zeros are
// accepted. Bool, null and array pass through with their type unchanged and without an error.
INSTANTIATE_TEST_SUITE_P(
    ToInt, TypeCastTable,
    ::testing::Values(
        CastCase{"IntUnchanged", i(-5), CastTarget::Int, Expect::ok(i(-5))},
        CastCase{"DoubleTruncatesTowardsZero", d(-2.9), CastTarget::Int, Expect::ok(i(-2))},
        CastCase{"PositiveDoubleTruncates", d(2.9), CastTarget::Int, Expect::ok(i(2))},
        CastCase{"DoubleNaNIsZero", d(nan), CastTarget::Int, Expect::ok(i(0))},
        CastCase{"DoubleAboveRangeSaturates", d(1e19), CastTarget::Int, Expect::ok(i(int_max))},
        CastCase{"DoubleBelowRangeSaturates", d(-inf), CastTarget::Int, Expect::ok(i(int_min))},
        CastCase{"Text", s("12"), CastTarget::Int, Expect::ok(i(12))},
        CastCase{"TextWithPlus", s("+5"), CastTarget::Int, Expect::ok(i(5))},
        CastCase{"TextMinusZero", s("-0"), CastTarget::Int, Expect::ok(i(0))},
        CastCase{"TextLeadingZeros", s("007"), CastTarget::Int, Expect::ok(i(7))},
        CastCase{"TextSmallest", s("-9223372036854775808"), CastTarget::Int,
                 Expect::ok(i(int_min))},
        CastCase{"TextAboveRange", s("9223372036854775808"), CastTarget::Int,
                 Expect::fails("execution failed: Cannot cast '9223372036854775808' to int")},
        CastCase{"TextWithPoint", s("12.0"), CastTarget::Int,
                 Expect::fails("execution failed: Cannot cast '12.0' to int")},
        CastCase{"TextWithLeadingBlank", s(" 5"), CastTarget::Int,
                 Expect::fails("execution failed: Cannot cast ' 5' to int")},
        CastCase{"EmptyText", s(""), CastTarget::Int,
                 Expect::fails("execution failed: Cannot cast '' to int")},
        CastCase{"SignAlone", s("-"), CastTarget::Int,
                 Expect::fails("execution failed: Cannot cast '-' to int")},
        CastCase{"BoolUnchanged", b(true), CastTarget::Int, Expect::ok(b(true))},
        CastCase{"NullUnchanged", VelkValue::null(), CastTarget::Int,
                 Expect::ok(VelkValue::null())},
        CastCase{"ArrayUnchanged", sample_array, CastTarget::Int, Expect::ok(sample_array)}),
    cast_case_name);

// 9007199254740993 is 2^53 + 1 and lies halfway between two doubles, so it goes to the even
// neighbour 9007199254740992. Unlike the cast to Int, a text beyond the range does not fail: 1e400
// becomes infinity. A point may end the number, as in 5., but needs at least one digit beside it.
INSTANTIATE_TEST_SUITE_P(
    ToDouble, TypeCastTable,
    ::testing::Values(
        CastCase{"IntToNearestDouble", i(9007199254740993), CastTarget::Double,
                 Expect::ok(d(9007199254740992.0))},
        CastCase{"SmallIntToDouble", i(3), CastTarget::Double, Expect::ok(d(3.0))},
        CastCase{"DoubleUnchanged", d(-0.0), CastTarget::Double, Expect::ok(d(-0.0))},
        CastCase{"TextWithExponent", s("1e3"), CastTarget::Double, Expect::ok(d(1000.0))},
        CastCase{"TextNaN", s("NaN"), CastTarget::Double, Expect::ok(d(nan))},
        CastCase{"TextInfinity", s("-Infinity"), CastTarget::Double, Expect::ok(d(-inf))},
        CastCase{"TextTooLarge", s("1e400"), CastTarget::Double, Expect::ok(d(inf))},
        CastCase{"TextTrailingPoint", s("5."), CastTarget::Double, Expect::ok(d(5.0))},
        CastCase{"TextDecimalComma", s("1,5"), CastTarget::Double,
                 Expect::fails("execution failed: Cannot cast '1,5' to double")},
        CastCase{"TextNaNWithPayload", s("nan(1)"), CastTarget::Double,
                 Expect::fails("execution failed: Cannot cast 'nan(1)' to double")},
        CastCase{"TextPointAlone", s("."), CastTarget::Double,
                 Expect::fails("execution failed: Cannot cast '.' to double")},
        CastCase{"BoolUnchanged", b(false), CastTarget::Double, Expect::ok(b(false))},
        CastCase{"NullUnchanged", VelkValue::null(), CastTarget::Double,
                 Expect::ok(VelkValue::null())}),
    cast_case_name);

// The text is lower-cased before it is matched, which is why JA and nO are accepted and why an
// error shows wahr for the input Wahr. The lower-casing covers letters outside ASCII, as ÄRGER
// shows. Blanks are not removed, so a leading one makes true unknown. Numbers are not converted:
// Int 1 stays Int 1 and does not become true.
INSTANTIATE_TEST_SUITE_P(
    ToBool, TypeCastTable,
    ::testing::Values(CastCase{"UpperCaseJa", s("JA"), CastTarget::Bool, Expect::ok(b(true))},
                      CastCase{"Yes", s("Yes"), CastTarget::Bool, Expect::ok(b(true))},
                      CastCase{"True", s("TRUE"), CastTarget::Bool, Expect::ok(b(true))},
                      CastCase{"One", s("1"), CastTarget::Bool, Expect::ok(b(true))},
                      CastCase{"False", s("False"), CastTarget::Bool, Expect::ok(b(false))},
                      CastCase{"Zero", s("0"), CastTarget::Bool, Expect::ok(b(false))},
                      CastCase{"No", s("nO"), CastTarget::Bool, Expect::ok(b(false))},
                      CastCase{"Nein", s("NEIN"), CastTarget::Bool, Expect::ok(b(false))},
                      CastCase{"UnknownWordIsReportedLowerCased", s("Wahr"), CastTarget::Bool,
                               Expect::fails("execution failed: Cannot cast 'wahr' to bool")},
                      CastCase{"LowerCasingIsUnicode", s("ÄRGER"), CastTarget::Bool,
                               Expect::fails("execution failed: Cannot cast 'ärger' to bool")},
                      CastCase{"TextIsNotTrimmed", s(" true"), CastTarget::Bool,
                               Expect::fails("execution failed: Cannot cast ' true' to bool")},
                      CastCase{"EmptyText", s(""), CastTarget::Bool,
                               Expect::fails("execution failed: Cannot cast '' to bool")},
                      CastCase{"IntUnchanged", i(1), CastTarget::Bool, Expect::ok(i(1))},
                      CastCase{"DoubleUnchanged", d(0.0), CastTarget::Bool, Expect::ok(d(0.0))},
                      CastCase{"BoolUnchanged", b(false), CastTarget::Bool, Expect::ok(b(false))},
                      CastCase{"NullUnchanged", VelkValue::null(), CastTarget::Bool,
                               Expect::ok(VelkValue::null())}),
    cast_case_name);

// Null becomes an empty text and not the word null. An integral Double loses its point, so 1.0 and
// the Int 1 would give the same text. Values with no plain text form, such as arrays and refs,
// fall back to their diagnostic text, while a text is passed on without quotes or a change of
// case.
INSTANTIATE_TEST_SUITE_P(
    ToString, TypeCastTable,
    ::testing::Values(
        CastCase{"Null", VelkValue::null(), CastTarget::String, Expect::ok(s(""))},
        CastCase{"IntegralDouble", d(1.0), CastTarget::String, Expect::ok(s("1"))},
        CastCase{"Double", d(-0.25), CastTarget::String, Expect::ok(s("-0.25"))},
        CastCase{"Int", i(-42), CastTarget::String, Expect::ok(s("-42"))},
        CastCase{"Bool", b(true), CastTarget::String, Expect::ok(s("true"))},
        CastCase{"TextUnchanged", s("Wahr"), CastTarget::String, Expect::ok(s("Wahr"))},
        CastCase{"ArrayAsDiagnosticText", sample_array, CastTarget::String,
                 Expect::ok(s("Array([Int(1), String(\"a\")])"))},
        CastCase{"RefAsDiagnosticText", sample_ref, CastTarget::String,
                 Expect::ok(s("Ref(VelkRef { uri: \"file:///a.txt\", label: None })"))}),
    cast_case_name);

// The dictionary in exists but lacks v, so the lookup gets halfway. The error still names the full
// path, and it is the same for the four targets because the source is looked up before any
// conversion. Even the String cast does not treat an absent value like a null.
TEST(TypeCastStep, AbsentSourceFailsWithTheFullPath) {
    for (const CastTarget to :
         {CastTarget::Int, CastTarget::Double, CastTarget::Bool, CastTarget::String}) {
        const Element element = new_type_cast_step("in.v", to, "out");
        EXPECT_EQ(outcome(run(element, VelkValue::dict({{"in", VelkValue::dict({})}})), "out"),
                  "key not found: in.v");
    }
}

// Source and target are the same key, so the value has to be read before the write replaces it.
// The expected Int(8) also shows that the text 8 is gone and the new type is stored.
TEST(TypeCastStep, CanWriteOverItsSource) {
    const Element element = new_type_cast_step("v", CastTarget::Int, "v");
    EXPECT_EQ(outcome(run(element, VelkValue::dict({{"v", s("8")}})), "v"), "Int(8)");
}

} // namespace
} // namespace velk
