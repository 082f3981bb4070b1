#pragma once

// The numeric and cast steps: arithmetic, math-round, math-clamp and
// type-cast. Each computes one value from the context and writes it at its
// target key with set_path. Arithmetic is built by both flow readers, the
// other three only by the JSON flow reader. No constructor fails or checks its
// parameters.
//
// The number of a value: an Int as the nearest double, a Double as itself;
// every other variant (a text of digits included) is no number.

#include "velk/core/condition.hpp"
#include "velk/core/model.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

// How math-round rounds the scaled value: to the nearest integer with halves
// away from zero, towards minus infinity, towards plus infinity, towards zero.
// JSON words "round", "floor", "ceil", "trunc".
enum class RoundMode : std::uint8_t { Round, Floor, Ceil, Trunc };

// What type-cast converts to. JSON words "int", "double", "bool", "string".
enum class CastTarget : std::uint8_t { Int, Double, Bool, String };

// "arithmetic", id "builtin.arithmetic.{target}". Resolves left, then right
// (KeyNotFound with a key operand's path when it is absent).
//   - Both Int: add, sub (left - right) and mul give an Int; a result outside
//     the signed 64-bit range fails with ExecutionFailed "integer overflow".
//     div gives the Double left / right of the two numbers as doubles (6 div 3
//     is 2.0); a right 0 fails with "division by zero".
//   - Otherwise both must be Int or Double (left checked first; TypeMismatch,
//     expected "Int or Double", got "other") and are combined as doubles into
//     a Double; div by 0.0 or -0.0 fails with "division by zero". Infinities
//     and NaN are results like any other.
Element new_arithmetic_step(ArithOp op, Operand left, Operand right, std::string target);

// "math-round", id "builtin.math_round.{target}". The number at the source
// (KeyNotFound when absent, TypeMismatch expected "Number" when no number) is
// scaled by 10^decimals, rounded by `mode` and divided back; all rounding
// happens on the scaled double (1.005 to two decimals gives 1.0, 2.675 gives
// 2.68). With 0 decimals the result is an Int (truncate_to_int_saturating),
// otherwise a Double.
Element new_math_round_step(std::string_view source, RoundMode mode, std::uint8_t decimals,
                            std::string_view target);

// "math-clamp", id "builtin.math_clamp.{target}". The number at the source
// (failures as math-round) limited to min..max, written as a Double: first
// r = min when min > value, then r = max when max < r. A NaN value stays NaN;
// with min above max every other value gives max.
Element new_math_clamp_step(std::string_view source, double min, double max,
                            std::string_view target);

// "type-cast", id "builtin.type_cast.{target}". Reads the source (KeyNotFound
// when absent) and converts it:
//   int     Double truncated towards zero (truncate_to_int_saturating); String
//           by parse_decimal_int, failing with "Cannot cast '{text}' to int".
//   double  Int as the nearest Double; String by parse_decimal_float, failing
//           with "Cannot cast '{text}' to double".
//   bool    String lower-cased (full Unicode mapping): "true", "1", "yes",
//           "ja" give true, "false", "0", "no", "nein" false; any other text
//           fails with "Cannot cast '{lower-cased text}' to bool".
//   string  value_to_text of every variant but String.
// Every variant not named for a target is written unchanged (a Bool cast to
// int stays a Bool).
Element new_type_cast_step(std::string_view source, CastTarget to, std::string_view target);

// The Int of a double truncated towards zero, saturating: NaN gives 0, values
// at or above 2^63 the largest Int, values at or below -2^63 the smallest.
[[nodiscard]] std::int64_t truncate_to_int_saturating(double value) noexcept;

} // namespace velk
