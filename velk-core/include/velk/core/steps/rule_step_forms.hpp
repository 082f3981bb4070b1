#pragma once

// The rule-table steps built from their statement forms: both flow readers
// collect a step form and then build the element from it, so the step and the
// form that writes it back always hold the same rules.

#include "velk/core/model.hpp"

namespace velk {

Element rules_to_tags_element(step_form::RulesToTags form);
Element rules_to_objects_element(step_form::RulesToObjects form);
Element weighted_score_element(step_form::WeightedScore form);
Element priority_classify_element(step_form::PriorityClassify form);

} // namespace velk
