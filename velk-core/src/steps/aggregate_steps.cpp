/*
 * Builds steps that reduce context data to a single value and write it at a target path. Sum,
 * count and min/max fetch an array with get_array_at and return its error before anything is
 * written; the weighted score reads no array and evaluates its conditions on the whole context. In
 * each factory the id is formatted before the strings are moved into the closure, because
 * afterwards they would be empty or unspecified.
 */
#include "velk/core/steps/aggregate_steps.hpp"

#include "steps/step_support.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

namespace velk {
namespace {

// An item without a number counts as 0: [1, null, 2.5] gives 3.5. extreme_of below fails on such
// an item instead.
double sum_of_numbers(const Array& items) noexcept {
    // -0.0 is the neutral start value for floating-point addition: a sum of only -0.0 items stays
    // -0.0, where a start of 0.0 would turn it into 0.0. An empty array therefore gives -0.0.
    double total = -0.0;
    for (const VelkValue& item : items)
        total += item.as_number().value_or(0.0);
    return total;
}

// The extreme item's number, Null for no items.
std::expected<VelkValue, EngineError> extreme_of(const Array& items, bool max) {
    // Starts empty rather than at 0, so the first number is taken whatever its sign: the maximum
    // of [-5, -2] is -2.
    std::optional<double> current;
    for (const VelkValue& item : items) {
        const std::optional<double> number = item.as_number();
        // One item without a number fails the whole step.
        if (!number)
            return std::unexpected(wrong_type("Number"));
        // The comparison is strict, so of equal numbers the first is kept.
        if (!current || (max ? *number > *current : *number < *current))
            current = number;
    }
    if (!current)
        return VelkValue::null();
    // The winner has gone through double, so an Int item is not handed back as the original value.
    return VelkValue::number(*current);
}

} // namespace

Element new_aggregate_sum_step(std::string source, std::string target) {
    // The id is built from the source here and in the count step, but from the target in the
    // min/max and weighted score steps.
    std::string id = fmt::format("builtin.aggregate_sum.{}", source);
    StepFn step = make_step_fn(
        [source = std::move(source), target = std::move(target)](VelkValue context) -> StepResult {
            std::expected<Array, EngineError> items = get_array_at(context, source);
            if (!items)
                return std::unexpected(std::move(items.error()));
            // The context can be moved here because `items` is an array held by value and the
            // context is not read again.
            return set_path(std::move(context), target, VelkValue::number(sum_of_numbers(*items)));
        });
    return new_step_element(std::move(id), "aggregate_sum", std::move(step));
}

Element new_aggregate_count_step(std::string source, std::string target) {
    std::string id = fmt::format("builtin.aggregate_count.{}", source);
    StepFn step = make_step_fn(
        [source = std::move(source), target = std::move(target)](VelkValue context) -> StepResult {
            std::expected<Array, EngineError> items = get_array_at(context, source);
            if (!items)
                return std::unexpected(std::move(items.error()));
            // An array that fits in memory has far fewer than 2^63 items.
            const auto count = static_cast<std::int64_t>(items->size());
            return set_path(std::move(context), target, VelkValue::integer(count));
        });
    return new_step_element(std::move(id), "aggregate_count", std::move(step));
}

Element new_aggregate_minmax_step(std::string source, std::string target, bool max) {
    // Used for both the id and the title, so the two agree. The view refers to a string literal
    // and cannot dangle.
    const std::string_view kind_name = max ? "aggregate-max" : "aggregate-min";
    std::string id = fmt::format("builtin.{}.{}", kind_name, target);
    StepFn step = make_step_fn([source = std::move(source), target = std::move(target),
                                max](VelkValue context) -> StepResult {
        std::expected<Array, EngineError> items = get_array_at(context, source);
        if (!items)
            return std::unexpected(std::move(items.error()));
        std::expected<VelkValue, EngineError> result = extreme_of(*items, max);
        if (!result)
            return std::unexpected(std::move(result.error()));
        // For an empty array this writes Null at the target; it is not an error.
        return set_path(std::move(context), target, std::move(*result));
    });
    return new_step_element(std::move(id), std::string(kind_name), std::move(step));
}

Element new_weighted_score_step(std::vector<WeightedItem> items, std::string target) {
    std::string id = fmt::format("builtin.weighted_score.{}", target);
    StepFn step = make_step_fn(
        [items = std::move(items), target = std::move(target)](VelkValue context) -> StepResult {
            double total = 0.0;
            // Adds the weights whose condition holds, without dividing by the total: weights 2, 3
            // and 5 with the first and last true give 7. A condition on an absent key is false and
            // adds nothing, and an empty list scores 0. The conditions see the same context, since
            // the target is written only afterwards.
            for (const WeightedItem& item : items) {
                if (eval_condition(item.condition, context))
                    total += item.weight;
            }
            return set_path(std::move(context), target, VelkValue::number(total));
        });
    return new_step_element(std::move(id), "weighted_score", std::move(step));
}

} // namespace velk
