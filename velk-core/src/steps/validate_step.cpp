#include "velk/core/steps/validate_step.hpp"

#include "velk/core/condition.hpp"
#include "velk/core/step.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace velk {

namespace {

// A rule as the step evaluates it: the comparison of the source key with the
// rule's right operand, and the message as the String to record.
struct Check {
    Condition comparison;
    VelkValue message;
};

} // namespace

Element new_validate_step(std::string_view source, std::vector<ValidateRule> rules,
                          std::string_view result_key, std::string_view errors_key) {
    std::vector<Check> checks;
    checks.reserve(rules.size());
    for (ValidateRule& rule : rules) {
        checks.push_back(
            {Condition{Compare{rule.op, Operand::key(std::string(source)), std::move(rule.right)}},
             VelkValue::string(std::move(rule.message))});
    }
    StepFn step =
        make_step_fn([checks = std::move(checks), result_key = std::string(result_key),
                      errors_key = std::string(errors_key)](VelkValue context) -> StepResult {
            // Every rule sees the context as the step received it.
            Array errors;
            for (const Check& check : checks) {
                if (!eval_condition(check.comparison, context))
                    errors.push_back(check.message);
            }
            const bool valid = errors.empty();
            context = set_path(std::move(context), result_key, VelkValue::boolean(valid));
            return set_path(std::move(context), errors_key, VelkValue::array(std::move(errors)));
        });
    return new_step_element(fmt::format("builtin.validate.{}", source), "validate",
                            std::move(step));
}

} // namespace velk
