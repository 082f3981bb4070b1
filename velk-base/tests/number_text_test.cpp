/*
 * Checks how doubles and 64-bit integers are turned into text. A double is first tested as its
 * shortest decimal digits with a decimal exponent, then in two written forms: a plain one that
 * never uses an exponent, and a diagnostic one that marks whole numbers with ".0" and changes to
 * exponent form for very large and very small magnitudes. Fixed tables pin the exact text, above
 * all at the limits where the form changes. A round trip over random bit patterns then checks that
 * both forms of a finite value read back to the same bits.
 */
#include "velk/base/text/number_text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace velk {
namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();
constexpr double max_value = std::numeric_limits<double>::max();
constexpr double min_subnormal = std::numeric_limits<double>::denorm_min();

// For example 21 gives the 22 characters of 10^21, which are hard to count in a literal.
std::string one_followed_by_zeros(std::size_t zeros) {
    return "1" + std::string(zeros, '0');
}

// One row for the plain and diagnostic tables; most loops also use expected as the trace label
// that tells which row failed.
struct NumberCase {
    double value;
    std::string expected;
};

TEST(ShortestDecimalTest, DecomposesIntoDigitsAndExponent) {
    // The fields are sign, digits and exponent, with the decimal point understood after the first
    // digit: 123.456 is 1.23456 times 10^2, hence "123456" and 2. Trailing zeros are not kept, so
    // 1e23 is just "1" and 23. Zero has the digit "0" and exponent 0, and keeps its sign.
    const struct {
        double value;
        ShortestDecimal expected;
    } cases[] = {
        {0.0, {false, "0", 0}},
        {-0.0, {true, "0", 0}},
        {1.0, {false, "1", 0}},
        {-2.5, {true, "25", 0}},
        {123.456, {false, "123456", 2}},
        {1.5e-7, {false, "15", -7}},
        {1e23, {false, "1", 23}},
        {0.1 + 0.2, {false, "30000000000000004", -1}},
        {max_value, {false, "17976931348623157", 308}},
        {min_subnormal, {false, "5", -324}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(shortest_decimal(c.value), c.expected);
    }
}

TEST(ShortestDecimalTest, HasNoDecompositionForNonFiniteValues) {
    // These values have no digits to give, so the result is an empty optional, and callers must
    // check it before use.
    for (const double value : {nan_value, inf_value, -inf_value}) {
        EXPECT_FALSE(shortest_decimal(value).has_value()) << value;
    }
}

TEST(PlainNumberTextTest, WritesShortestDigitsWithoutExponent) {
    // The padding follows from the exponent. The smallest subnormal is 5e-324, so 323 zeros stand
    // between the point and the 5. The largest double has exponent 308 and thus 309 digits: 17
    // significant ones and 292 zeros. NaN is written without a sign, while zero and infinity keep
    // theirs.
    const NumberCase cases[] = {
        {1.0, "1"},
        {3.0, "3"},
        {2.5, "2.5"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.5e-7, "0.00000015"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1e21, one_followed_by_zeros(21)},
        {1e23, one_followed_by_zeros(23)},
        {123456789012345680000.0, "123456789012345680000"},
        // 2^63: the shortest digits 9223372036854776 already read back as
        // 2^63, so the tail is zeros rather than ...5808.
        {9223372036854775808.0, "9223372036854776000"},
        {9007199254740993.0, "9007199254740992"},
        {123456.789, "123456.789"},
        {-1e-4, "-0.0001"},
        {min_subnormal, "0." + std::string(323, '0') + "5"},
        {max_value, "17976931348623157" + std::string(292, '0')},
        {nan_value, "NaN"},
        {-nan_value, "NaN"},
        {inf_value, "inf"},
        {-inf_value, "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(plain_number_text(c.value), c.expected);
    }
}

TEST(DiagnosticNumberTextTest, WritesPositionalFormInsideTheMiddleRange) {
    // Both ends of the range are covered: 1e-4 still belongs to it, and 9999999999999998 is the
    // last double before 1e16. Whole numbers get ".0" here, unlike in the plain form.
    const NumberCase cases[] = {
        {1.0, "1.0"},
        {-2.5, "-2.5"},
        {0.5, "0.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e-4, "0.0001"},
        {-1e-4, "-0.0001"},
        {123456.789, "123456.789"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(diagnostic_number_text(c.value), c.expected);
    }
}

TEST(DiagnosticNumberTextTest, WritesExponentFormOutsideTheMiddleRange) {
    // 1e16 is the first value past the upper end, and 0.00009999 lies just under the lower one. In
    // this form a single digit gets no ".0", and the exponent has neither a plus sign nor padding
    // zeros.
    const NumberCase cases[] = {
        {1e16, "1e16"},
        {-1e16, "-1e16"},
        {1.5e-5, "1.5e-5"},
        {1e-5, "1e-5"},
        {0.00009999, "9.999e-5"},
        {-2e20, "-2e20"},
        {1e100, "1e100"},
        {1.25e-100, "1.25e-100"},
        {max_value, "1.7976931348623157e308"},
        {min_subnormal, "5e-324"},
        {-min_subnormal, "-5e-324"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(diagnostic_number_text(c.value), c.expected);
    }
}

TEST(DiagnosticNumberTextTest, WritesNonFiniteValuesByName) {
    const NumberCase cases[] = {{nan_value, "NaN"}, {inf_value, "inf"}, {-inf_value, "-inf"}};
    for (const auto& c : cases) {
        EXPECT_EQ(diagnostic_number_text(c.value), c.expected);
    }
}

double read_back(const std::string& text) {
    double value = 0;
    // from_chars may stop early and still report success, so the end pointer is compared too;
    // otherwise trailing characters would go unnoticed.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(ec, std::errc{}) << text;
    EXPECT_EQ(end, text.data() + text.size()) << text;
    return value;
}

// Random bit patterns cover subnormals, huge and tiny magnitudes alike; both
// forms must read back as the very same double (sign of zero included).
TEST(NumberTextRoundTripTest, BothFormsReadBackAsTheSameDouble) {
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937_64 random(20240521);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double value = 0;
        // Copying the bytes reinterprets the 64 random bits as a double without breaking the
        // aliasing rules.
        std::memcpy(&value, &bits, sizeof value);
        // Patterns with all exponent bits set are infinities or NaN, about one in 2048. They are
        // skipped because the check is on digits, and a NaN's bits are not kept in its text.
        if (!std::isfinite(value)) {
            continue;
        }
        const std::string plain = plain_number_text(value);
        const std::string diagnostic = diagnostic_number_text(value);
        const double from_plain = read_back(plain);
        const double from_diagnostic = read_back(diagnostic);
        // Compares bits, because == would let 0.0 pass for -0.0.
        ASSERT_EQ(std::memcmp(&from_plain, &value, sizeof value), 0) << plain;
        ASSERT_EQ(std::memcmp(&from_diagnostic, &value, sizeof value), 0) << diagnostic;
        ASSERT_EQ(plain.find_first_of("eE"), std::string::npos) << plain;
    }
}

TEST(IntTextTest, WritesDecimalDigitsWithSignForNegatives) {
    // The magnitude of the minimum, 9223372036854775808, does not fit in an int64, so negating the
    // value before writing its digits would overflow.
    const struct {
        std::int64_t value;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {42, "42"},
        {-7, "-7"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(int_text(c.value), c.expected);
    }
}

} // namespace
} // namespace velk
