#pragma once

// Text forms of numbers: the plain form used when a number becomes part of a
// text, the diagnostic form used inside value dumps, and the shortest decimal
// decomposition both are built from.

#include <cstdint>
#include <optional>
#include <string>

namespace velk {

// A finite double as the shortest decimal that reads back as the same double.
// The value is (-1 if negative) * d1.d2d3... * 10^exponent, with d1 the first
// character of `digits`. `digits` has no leading zeros and no trailing zeros,
// except that zero is the single digit "0" with exponent 0.
struct ShortestDecimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;

    friend bool operator==(const ShortestDecimal&, const ShortestDecimal&) = default;
};

// The shortest round-trip decomposition of `value`; none for NaN and the
// infinities. -0.0 gives negative zero.
[[nodiscard]] std::optional<ShortestDecimal> shortest_decimal(double value);

// The plain number form: the shortest round-trip digits written out without
// exponent, without point and fraction when the value is integral ("1", "0.1",
// "-0", "1" followed by 21 zeros for 1e21). NaN gives "NaN", the infinities
// "inf" and "-inf".
[[nodiscard]] std::string plain_number_text(double value);

// The diagnostic number form: zero and magnitudes in [1e-4, 1e16) are written
// positionally with at least one digit after the point ("1.0", "-0.0",
// "0.0001"); every other finite value as the shortest mantissa, 'e' and the
// exponent without '+' or leading zeros ("1e16", "1.5e-5"). NaN gives "NaN",
// the infinities "inf" and "-inf".
[[nodiscard]] std::string diagnostic_number_text(double value);

// Decimal digits of `value`, with '-' before negative numbers.
[[nodiscard]] std::string int_text(std::int64_t value);

} // namespace velk
