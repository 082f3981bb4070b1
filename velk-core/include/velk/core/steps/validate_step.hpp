#pragma once

// The validate step: checks the value at a source key against comparison
// rules and records the outcome instead of failing.

#include "velk/core/model.hpp"
#include "velk/core/steps/step_rules.hpp"

#include <string_view>
#include <vector>

namespace velk {

// Compares the value at `source` (left) with each rule's right operand by the
// rule's operator, every rule against the context as the step received it.
// Writes at `result_key` a Bool (true when every rule held), then at
// `errors_key` the messages of the rules that did not hold, in rule order, as
// an Array of Strings. An absent source makes every comparison false. Never
// fails.
// Id "builtin.validate.{source}", title "validate".
Element new_validate_step(std::string_view source, std::vector<ValidateRule> rules,
                          std::string_view result_key, std::string_view errors_key);

} // namespace velk
