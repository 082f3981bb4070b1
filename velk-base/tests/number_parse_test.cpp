/*
 * Runs the decimal integer and floating-point parsers over tables of text and expected results.
 * Both parsers return an optional, and an empty one means the text was refused as a whole, so a
 * valid prefix with something after it does not count. They differ on range: an integer that does
 * not fit is refused, while a floating-point number that is too large or too small still yields a
 * signed infinity or zero. For each parser one table holds accepted text and another refused text,
 * and the floating-point parser has further tables for range limits and for words such as "inf".
 */
#include "velk/base/text/number_parse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace velk {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double max_double = std::numeric_limits<double>::max();
// The smallest positive double, about 4.94e-324; half of it is the border below which text rounds
// to zero.
constexpr double min_subnormal = std::numeric_limits<double>::denorm_min();

TEST(ParseDecimalInt, AcceptsSignedDigits) {
    // Leading zeros neither switch to octal nor count towards the range, so the length of the text
    // cannot decide overflow. The minimum has a magnitude one above the maximum, so reading the
    // digits as a positive int64 and negating afterwards would not reach it.
    const struct {
        std::string_view text;
        std::int64_t expected;
    } cases[] = {
        {"0", 0},
        {"12", 12},
        {"+5", 5},
        {"-5", -5},
        {"-0", 0},
        {"+0", 0},
        {"007", 7},
        {"-007", -7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"+9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"0000000000000000000000000042", 42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_decimal_int(c.text), std::optional<std::int64_t>(c.expected)) << c.text;
    }
}

TEST(ParseDecimalInt, RefusesEverythingElse) {
    // The two 19-digit entries lie one past either end of the int64 range and must be refused, not
    // clamped. The last entry gives its length explicitly to keep the NUL; built from the literal
    // alone, the view would stop at "5" and be valid.
    const std::string_view cases[] = {
        "",
        "+",
        "-",
        " 5",
        "5 ",
        "\t5",
        "1.0",
        "1e3",
        "1_000",
        "1,000",
        "1'000",
        "--5",
        "+-5",
        "-+5",
        "++5",
        "0x10",
        "9223372036854775808",
        "-9223372036854775809",
        "99999999999999999999999999",
        "\xd9\xa3",     // ARABIC-INDIC DIGIT THREE
        "\xef\xbc\x95", // FULLWIDTH DIGIT FIVE
        std::string_view("5\0", 2),
    };
    for (const std::string_view text : cases) {
        // The quotes make leading and trailing blanks visible in a failure message.
        EXPECT_EQ(parse_decimal_int(text), std::nullopt) << "'" << text << "'";
    }
}

// Equal as doubles, telling -0.0 from 0.0.
void expect_same_double(std::optional<double> actual, double expected, std::string_view text) {
    // A failed ASSERT returns from this helper only, which guards the dereferences below while the
    // caller's loop goes on to its next case.
    ASSERT_TRUE(actual.has_value()) << text;
    EXPECT_EQ(*actual, expected) << text;
    // The comparison above treats -0.0 and 0.0 as equal, so the sign needs its own check.
    EXPECT_EQ(std::signbit(*actual), std::signbit(expected)) << text;
}

TEST(ParseDecimalFloat, AcceptsMantissaAndExponent) {
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one, ...992.
    // "0.0001e312" has an exponent above 308 but the value 1e308, so the exponent alone does not
    // show overflow. 2.5e-324 is just over half of the smallest subnormal and rounds up to it.
    const struct {
        std::string_view text;
        double expected;
    } cases[] = {
        {"5", 5.0},
        {"5.", 5.0},
        {".5", 0.5},
        {"5.25", 5.25},
        {"+1.5", 1.5},
        {"-1.5", -1.5},
        {"-0", -0.0},
        {"-0.0e10", -0.0},
        {"007.50", 7.5},
        {"1e3", 1000.0},
        {"1E+3", 1000.0},
        {"1e-3", 0.001},
        {"5.e1", 50.0},
        {".5E1", 5.0},
        {"1e0003", 1000.0},
        {"0.1", 0.1},
        {"9007199254740993", 9007199254740992.0},
        {"1.7976931348623157e308", max_double},
        {"0.0001e312", 1e308},
        {"4.9e-324", min_subnormal},
        {"2.5e-324", min_subnormal},
        {"1e-310", 1e-310},
    };
    for (const auto& c : cases)
        expect_same_double(parse_decimal_float(c.text), c.expected, c.text);
}

TEST(ParseDecimalFloat, OutOfRangeGivesInfinityOrZero) {
    // Mantissa and exponent count together: "1000000e303" is 1e309 and overflows, "100e-327" is
    // 1e-325 and becomes zero. A zero mantissa stays zero, with its sign, however large the
    // exponent is, even when the exponent itself would overflow an integer.
    const struct {
        std::string_view text;
        double expected;
    } cases[] = {
        {"1e400", inf},
        {"-1e400", -inf},
        {"1.7976931348623159e308", inf},
        {"1000000e303", inf},
        {"1e99999999999999999999999999", inf},
        {"0.00000000001e320", inf},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"2.4e-324", 0.0},
        {"100e-327", 0.0},
        {"1e-99999999999999999999999999", 0.0},
        {"0e99999999999999999999999999", 0.0},
        {"-0.000e999999", -0.0},
    };
    for (const auto& c : cases)
        expect_same_double(parse_decimal_float(c.text), c.expected, c.text);
}

TEST(ParseDecimalFloat, AcceptsTheWordsInAnyCase) {
    const struct {
        std::string_view text;
        double expected; // NaN stands for any NaN
    } cases[] = {
        {"inf", inf},          {"INF", inf},           {"+Inf", inf},       {"-inf", -inf},
        {"infinity", inf},     {"Infinity", inf},      {"-iNfInItY", -inf}, {"nan", std::nan("")},
        {"NaN", std::nan("")}, {"-NAN", std::nan("")},
    };
    for (const auto& c : cases) {
        const std::optional<double> parsed = parse_decimal_float(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        // NaN compares unequal even to itself, so it needs its own branch. Its sign is not
        // checked, which leaves "-NAN" free to give either.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(*parsed)) << c.text;
        } else {
            EXPECT_EQ(*parsed, c.expected) << c.text;
        }
    }
}

TEST(ParseDecimalFloat, RefusesEverythingElse) {
    // Mantissa and exponent each need at least one digit: "5." is accepted above, but "." and "5e"
    // are not. The words must match in full, so "infinit" and "infinityy" both fail. Hexadecimal
    // forms, type suffixes and a NaN payload in brackets are refused too.
    const std::string_view cases[] = {
        "",
        ".",
        "+",
        "-",
        "+.",
        "e5",
        ".e5",
        "5e",
        "5e+",
        "5e-",
        "1,5",
        " 1",
        "1 ",
        "1\n",
        "1..2",
        "1.2.3",
        "--1",
        "+-1",
        "1e5.5",
        "1e+-5",
        "nan(1)",
        "nan()",
        "infinit",
        "infinityy",
        "inff",
        "in",
        "0x1p3",
        "0x10",
        "1f",
        "1d",
        "1_000.5",
        "\xef\xbc\x95", // FULLWIDTH DIGIT FIVE
        std::string_view("1\0", 2),
    };
    for (const std::string_view text : cases) {
        EXPECT_EQ(parse_decimal_float(text), std::nullopt) << "'" << text << "'";
    }
}

} // namespace
} // namespace velk
