#pragma once

// Strict parsers for decimal numbers written as texts: the whole text must be
// the number, with no white space, grouping or trailing characters. They do
// not depend on the process locale.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velk {

// A decimal integer: an optional '+' or '-', then one or more ASCII digits and
// nothing else. Leading zeros are allowed ("007", "-0"). None for any other
// text and for values outside the signed 64-bit range.
[[nodiscard]] std::optional<std::int64_t> parse_decimal_int(std::string_view text) noexcept;

// A decimal floating-point number: an optional '+' or '-', then either
//   - one of the words "inf", "infinity" or "nan" in any ASCII letter case, or
//   - a mantissa of ASCII digits with at most one '.', holding at least one
//     digit ("5", "5.", ".5", "5.25"; "." alone is none), followed by an
//     optional exponent: 'e' or 'E', an optional sign, one or more digits.
// Nothing else is allowed ("nan(1)", hexadecimal forms and white space fail).
// The result is the double nearest to the decimal value; a magnitude too
// large for a finite double gives an infinity, one too small for the
// smallest subnormal gives a zero, both with the text's sign.
[[nodiscard]] std::optional<double> parse_decimal_float(std::string_view text) noexcept;

} // namespace velk
