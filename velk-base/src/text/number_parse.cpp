#include "velk/base/text/number_parse.hpp"

#include "velk/base/text/ascii.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace velk {
namespace {

constexpr bool is_ascii_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Digit counts and exponents beyond this bound cannot change which side of
// the finite range a value lies on; capping them keeps the sums small.
constexpr std::int64_t kMagnitudeCap = 1'000'000'000'000'000;

std::int64_t capped(std::size_t count) noexcept {
    return count > static_cast<std::size_t>(kMagnitudeCap) ? kMagnitudeCap
                                                           : static_cast<std::int64_t>(count);
}

// The pieces of a syntactically valid unsigned decimal floating-point text.
struct DecimalParts {
    std::string_view integer;  // digits before the point
    std::string_view fraction; // digits after the point
    bool exponent_negative = false;
    std::string_view exponent; // exponent digits, empty when there is none
};

// Splits `body` (without its sign) into mantissa and exponent; none when it
// does not follow the grammar.
std::optional<DecimalParts> split_decimal(std::string_view body) noexcept {
    DecimalParts parts;
    std::size_t pos = 0;
    const auto take_digits = [&]() {
        const std::size_t begin = pos;
        while (pos < body.size() && is_ascii_digit(body[pos]))
            ++pos;
        return body.substr(begin, pos - begin);
    };
    parts.integer = take_digits();
    if (pos < body.size() && body[pos] == '.') {
        ++pos;
        parts.fraction = take_digits();
    }
    if (parts.integer.empty() && parts.fraction.empty())
        return std::nullopt;
    if (pos < body.size() && (body[pos] == 'e' || body[pos] == 'E')) {
        ++pos;
        if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) {
            parts.exponent_negative = body[pos] == '-';
            ++pos;
        }
        parts.exponent = take_digits();
        if (parts.exponent.empty())
            return std::nullopt;
    }
    if (pos != body.size())
        return std::nullopt;
    return parts;
}

// Whether a value that from_chars found out of range is too large (true) or
// too small (false): the decimal exponent of its first significant digit is
// positive for every overflow and negative for every underflow.
bool magnitude_is_large(const DecimalParts& parts) noexcept {
    std::int64_t order = 0;
    const std::size_t first_integer = parts.integer.find_first_not_of('0');
    if (first_integer != std::string_view::npos) {
        order = capped(parts.integer.size() - first_integer) - 1;
    } else {
        const std::size_t first_fraction = parts.fraction.find_first_not_of('0');
        if (first_fraction == std::string_view::npos)
            return false; // zero
        order = -capped(first_fraction) - 1;
    }
    std::int64_t exponent = 0;
    for (const char c : parts.exponent) {
        exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), kMagnitudeCap);
    }
    if (parts.exponent_negative)
        exponent = -exponent;
    return order + exponent > 0;
}

} // namespace

std::optional<std::int64_t> parse_decimal_int(std::string_view text) noexcept {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) {
        return std::nullopt;
    }
    // from_chars takes a '-' but no '+': hand it the digits with a minus only.
    const std::string_view number = text.front() == '-' ? text : digits;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

std::optional<double> parse_decimal_float(std::string_view text) noexcept {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const auto with_sign = [negative](double magnitude) {
        return negative ? -magnitude : magnitude;
    };

    if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
        return with_sign(std::numeric_limits<double>::infinity());
    }
    if (equals_ignoring_ascii_case(body, "nan")) {
        return with_sign(std::numeric_limits<double>::quiet_NaN());
    }

    const std::optional<DecimalParts> parts = split_decimal(body);
    if (!parts)
        return std::nullopt;

    double magnitude = 0.0;
    const char* const last = body.data() + body.size();
    const auto [end, error] =
        std::from_chars(body.data(), last, magnitude, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        magnitude = magnitude_is_large(*parts) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc{} || end != last) {
        return std::nullopt;
    }
    return with_sign(magnitude);
}

} // namespace velk
