// math-round and math-clamp, and the saturating conversion to Int that
// math-round and type-cast share.

#include "steps/step_support.hpp"
#include "velk/core/steps/numeric_steps.hpp"

#include <fmt/format.h>

#include <cmath>
#include <expected>
#include <limits>
#include <string>
#include <utility>

namespace velk {
namespace {

// 2^63, exactly representable; the first double above the Int range.
constexpr double kTwoPow63 = 9223372036854775808.0;

// The number at the source key: KeyNotFound when absent, TypeMismatch
// (expected "Number") for a value that is neither Int nor Double.
std::expected<double, EngineError> number_at(const VelkValue& context, const std::string& source) {
    const VelkValue* found = get_path(context, source);
    if (found == nullptr)
        return std::unexpected(EngineError::key_not_found(source));
    const std::optional<double> number = found->as_number();
    if (!number)
        return std::unexpected(wrong_type("Number"));
    return *number;
}

double round_by_mode(RoundMode mode, double value) noexcept {
    switch (mode) {
    case RoundMode::Round:
        return std::round(value); // halves away from zero
    case RoundMode::Floor:
        return std::floor(value);
    case RoundMode::Ceil:
        return std::ceil(value);
    case RoundMode::Trunc:
        return std::trunc(value);
    }
    return value; // not reached: every mode is handled above
}

// The value rounded to `decimals` places: scaled, rounded, scaled back, with
// 0 places an Int.
VelkValue rounded_value(double value, RoundMode mode, std::uint8_t decimals) {
    const double factor = std::pow(10.0, static_cast<double>(decimals));
    const double result = round_by_mode(mode, value * factor) / factor;
    if (decimals == 0)
        return VelkValue::integer(truncate_to_int_saturating(result));
    return VelkValue::number(result);
}

// The two steps of the clamp, in this order; min above max yields max.
double clamped(double value, double min, double max) noexcept {
    const double raised = min > value ? min : value;
    return max < raised ? max : raised;
}

} // namespace

std::int64_t truncate_to_int_saturating(double value) noexcept {
    if (std::isnan(value))
        return 0;
    if (value >= kTwoPow63)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -kTwoPow63)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value); // in range: truncates towards zero
}

Element new_math_round_step(std::string_view source, RoundMode mode, std::uint8_t decimals,
                            std::string_view target) {
    std::string id = fmt::format("builtin.math_round.{}", target);
    StepFn step = make_step_fn([source = std::string(source), mode, decimals,
                                target = std::string(target)](VelkValue context) -> StepResult {
        const std::expected<double, EngineError> value = number_at(context, source);
        if (!value)
            return std::unexpected(value.error());
        return set_path(std::move(context), target, rounded_value(*value, mode, decimals));
    });
    return new_step_element(std::move(id), "math-round", std::move(step));
}

Element new_math_clamp_step(std::string_view source, double min, double max,
                            std::string_view target) {
    std::string id = fmt::format("builtin.math_clamp.{}", target);
    StepFn step = make_step_fn([source = std::string(source), min, max,
                                target = std::string(target)](VelkValue context) -> StepResult {
        const std::expected<double, EngineError> value = number_at(context, source);
        if (!value)
            return std::unexpected(value.error());
        return set_path(std::move(context), target, VelkValue::number(clamped(*value, min, max)));
    });
    return new_step_element(std::move(id), "math-clamp", std::move(step));
}

} // namespace velk
