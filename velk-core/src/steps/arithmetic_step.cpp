/*
 * Builds a step that applies one arithmetic operator to two operands and writes the result at a
 * target path. On each call the closure resolves the left operand, then the right; combine then
 * picks integer or double arithmetic from the kinds of the two values. Every stage hands back
 * either a value or an error, and the first error ends the call before the target is written.
 */
#include "steps/step_support.hpp"
#include "velk/core/steps/numeric_steps.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <utility>

namespace velk {
namespace {

using NumberResult = std::expected<VelkValue, EngineError>;

EngineError division_by_zero() {
    return EngineError::execution_failed("division by zero");
}

// Two Ints: add, sub and mul stay in 64-bit integers and refuse to overflow;
// div always gives the Double quotient of the two numbers.
NumberResult combine_ints(ArithOp op, std::int64_t left, std::int64_t right) {
    std::int64_t result = 0;
    bool overflow = false;
    switch (op) {
    case ArithOp::Add:
        // The builtin reports overflow as true instead of running into the undefined behaviour of
        // signed +. INT64_MAX + 1 thus ends in the error below, and the wrapped `result` is
        // dropped.
        overflow = __builtin_add_overflow(left, right, &result);
        break;
    case ArithOp::Sub:
        overflow = __builtin_sub_overflow(left, right, &result);
        break;
    case ArithOp::Mul:
        overflow = __builtin_mul_overflow(left, right, &result);
        break;
    case ArithOp::Div:
        // Tested here because a double division by zero would give infinity or NaN, not an error.
        // For other divisors, 7 / 2 gives 3.5 and 6 / 3 gives the Double 2.0, not an Int.
        if (right == 0)
            return std::unexpected(division_by_zero());
        return VelkValue::number(static_cast<double>(left) / static_cast<double>(right));
    }
    if (overflow)
        return std::unexpected(EngineError::execution_failed("integer overflow"));
    return VelkValue::integer(result);
}

// Unlike the integer path, a result too large for a double becomes infinity and is not reported as
// an error.
NumberResult combine_doubles(ArithOp op, double left, double right) {
    switch (op) {
    case ArithOp::Add:
        return VelkValue::number(left + right);
    case ArithOp::Sub:
        return VelkValue::number(left - right);
    case ArithOp::Mul:
        return VelkValue::number(left * right);
    case ArithOp::Div:
        // -0.0 equals 0.0, so a negative zero is refused too.
        if (right == 0.0)
            return std::unexpected(division_by_zero());
        return VelkValue::number(left / right);
    }
    return VelkValue::number(0.0); // not reached: every operator is handled above
}

NumberResult combine(ArithOp op, const VelkValue& left, const VelkValue& right) {
    const std::int64_t* left_int = left.as_int();
    const std::int64_t* right_int = right.as_int();
    // Integer arithmetic needs two Ints. One Double moves both sides to double: 2 + 0.5 gives 2.5,
    // and an Int beyond 2^53 may be rounded on the way.
    if (left_int != nullptr && right_int != nullptr)
        return combine_ints(op, *left_int, *right_int);

    // The left side is checked first, so if neither operand is a number, the left one causes the
    // error.
    const std::optional<double> left_number = left.as_number();
    if (!left_number)
        return std::unexpected(wrong_type("Int or Double"));
    const std::optional<double> right_number = right.as_number();
    if (!right_number)
        return std::unexpected(wrong_type("Int or Double"));
    return combine_doubles(op, *left_number, *right_number);
}

} // namespace

Element new_arithmetic_step(ArithOp op, Operand left, Operand right, std::string target) {
    std::string id = fmt::format("builtin.arithmetic.{}", target);
    // The closure owns the operator, operands and target, so the step does not depend on the
    // factory's arguments after this call.
    StepFn step = make_step_fn([op, left = std::move(left), right = std::move(right),
                                target = std::move(target)](VelkValue context) -> StepResult {
        // This resolve_operand returns a value or an error, unlike the one in condition.cpp, which
        // returns a pointer. The results are held locally, so they outlast the move of the context
        // at the end.
        std::expected<VelkValue, EngineError> left_value = resolve_operand(left, context);
        if (!left_value)
            return std::unexpected(std::move(left_value.error()));
        std::expected<VelkValue, EngineError> right_value = resolve_operand(right, context);
        if (!right_value)
            return std::unexpected(std::move(right_value.error()));
        NumberResult result = combine(op, *left_value, *right_value);
        if (!result)
            return std::unexpected(std::move(result.error()));
        return set_path(std::move(context), target, std::move(*result));
    });
    return new_step_element(std::move(id), "arithmetic", std::move(step));
}

} // namespace velk
