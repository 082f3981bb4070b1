#pragma once

// The aggregation and score steps: aggregate-list with its operations sum,
// count, min and max (four step kinds), and weighted-score. Each reduces many
// values to one number and writes it at its target key with set_path.
//
// The aggregate steps read the Array at their source key: KeyNotFound with
// the source key when nothing is there, TypeMismatch (expected "Array", got
// "other") for any other variant, a List included.
//
// Both flow readers build these steps with the same constructors. No
// constructor fails or checks its parameters.

#include "velk/core/model.hpp"
#include "velk/core/steps/step_rules.hpp"

#include <string>
#include <vector>

namespace velk {

// The Double sum of the items' numbers in array order, starting from -0.0 (so
// an empty array gives -0.0); items that are neither Int nor Double add
// nothing. Id "builtin.aggregate_sum.{source}", title "aggregate_sum".
Element new_aggregate_sum_step(std::string source, std::string target);

// The Int number of items, of any variant.
// Id "builtin.aggregate_count.{source}", title "aggregate_count".
Element new_aggregate_count_step(std::string source, std::string target);

// The smallest (max false) or largest (max true) item as a Double; Null for an
// empty array. Every item must be Int or Double (TypeMismatch, expected
// "Number", at the first that is not). A later item replaces the current one
// only when strictly smaller (larger), so a NaN first item stays and a NaN
// later item is passed over, and of equal values the earlier stays.
// Id "builtin.aggregate-min.{target}" or "builtin.aggregate-max.{target}",
// title "aggregate-min" or "aggregate-max".
Element new_aggregate_minmax_step(std::string source, std::string target, bool max);

// The Double sum, from +0.0, of the weights of the items whose condition holds
// on the context as the step receives it. Never fails.
// Id "builtin.weighted_score.{target}", title "weighted_score".
Element new_weighted_score_step(std::vector<WeightedItem> items, std::string target);

} // namespace velk
