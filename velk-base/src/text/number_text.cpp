/*
 * Formats numbers as text, giving doubles the fewest digits that still read back as the same
 * value. shortest_decimal has to_chars write scientific form, and parse_scientific splits that
 * into sign, digits and exponent, which the two double formats lay out anew. The plain form is
 * positional at any magnitude, while the diagnostic form changes to an exponent for very small or
 * large values. NaN and the infinities have no such parts and take a separate route.
 */
#include "velk/base/text/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace velk {
namespace {

// Non-finite values share their spelling between the plain and the
// diagnostic form.
std::string non_finite_text(double value) {
    // NaN has to be tested first: it compares false with 0 and would come out as "inf".
    if (std::isnan(value)) {
        return "NaN";
    }
    return value < 0 ? "-inf" : "inf";
}

// Splits to_chars' shortest scientific output ("-1.5e-07", "1e+23", "0e+00")
// into its parts.
ShortestDecimal parse_scientific(std::string_view text) {
    // "-1.5e-07" becomes negative, digits "15" and exponent -7. The point can be dropped because
    // it stands after the first digit in scientific form.
    ShortestDecimal result;
    std::size_t pos = 0;
    if (pos < text.size() && text[pos] == '-') {
        result.negative = true;
        ++pos;
    }
    for (; pos < text.size() && text[pos] != 'e'; ++pos) {
        if (text[pos] != '.') {
            result.digits.push_back(text[pos]);
        }
    }
    ++pos; // the 'e'
    bool exponent_negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        exponent_negative = text[pos] == '-';
        ++pos;
    }
    int exponent = 0;
    for (; pos < text.size(); ++pos) {
        exponent = exponent * 10 + (text[pos] - '0');
    }
    result.exponent = exponent_negative ? -exponent : exponent;
    return result;
}

// Positional digits of a decomposition without sign: "0.00015", "123",
// "1.25". Integral values get no point.
std::string positional_digits(const ShortestDecimal& decimal) {
    const auto& digits = decimal.digits;
    const auto count = static_cast<long>(digits.size());
    // The exponent belongs to the first digit, hence the + 1. Digits "15" with exponent -4 give
    // point -3: "0.", three zeros, then "15", so "0.00015". With exponent 0, point is 1 and the
    // result is "1.5".
    const long point = static_cast<long>(decimal.exponent) + 1; // digits before the point
    std::string out;
    if (point <= 0) {
        out.reserve(static_cast<std::size_t>(2 - point) + digits.size());
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out.reserve(static_cast<std::size_t>(point));
        out += digits;
        // Zeros fill the places the digits do not reach: "12" with exponent 3 has point 4 and
        // becomes "1200".
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        const auto split = static_cast<std::size_t>(point);
        out.reserve(digits.size() + 1);
        out.append(digits, 0, split);
        out += '.';
        out.append(digits, split);
    }
    return out;
}

} // namespace

std::optional<ShortestDecimal> shortest_decimal(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Longest output: "-1.2345678901234567e-308" (24 characters).
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::scientific);
    if (ec != std::errc{}) {
        return std::nullopt; // cannot happen with this buffer size
    }
    return parse_scientific(
        std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

std::string plain_number_text(double value) {
    const auto decimal = shortest_decimal(value);
    if (!decimal) {
        return non_finite_text(value);
    }
    std::string digits = positional_digits(*decimal);
    // The sign comes from the decomposition, not from a comparison with 0, so negative zero gives
    // "-0".
    return decimal->negative ? "-" + digits : digits;
}

std::string diagnostic_number_text(double value) {
    const auto decimal = shortest_decimal(value);
    if (!decimal) {
        return non_finite_text(value);
    }
    std::string out = decimal->negative ? "-" : "";
    const double magnitude = std::fabs(value);
    // Zero lies below 1e-4 but should read "0.0", so it is let in separately. The lower bound is
    // inclusive and the upper is not: 1e-4 gives "0.0001", 1e16 gives "1e16".
    if (magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
        out += positional_digits(*decimal);
        // Integral values come back without a point; the suffix shows that they are
        // floating-point, as in "3.0".
        if (out.find('.') == std::string::npos) {
            out += ".0";
        }
        return out;
    }
    out += decimal->digits.front();
    if (decimal->digits.size() > 1) {
        out += '.';
        out.append(decimal->digits, 1);
    }
    out += 'e';
    // Written anew from the integer, the exponent loses the plus sign and zero padding of
    // to_chars: "1e+23" becomes "1e23" and "1.5e-07" becomes "1.5e-7".
    out += int_text(decimal->exponent);
    return out;
}

std::string int_text(std::int64_t value) {
    std::array<char, 24> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)ec; // 20 characters always fit
    return std::string(buffer.data(), end);
}

} // namespace velk
