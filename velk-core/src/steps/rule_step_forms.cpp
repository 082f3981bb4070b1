/*
 * Turns step forms into elements that can run and still carry the form they were built from. Each
 * conversion copies the form's entries into the rule type its step factory takes, builds the
 * element, and passes both to with_form, which stores the form in dsl_form. The entries are copied
 * and not moved because the form must still be whole when it is recorded.
 */
#include "velk/core/steps/rule_step_forms.hpp"

#include "velk/core/steps/aggregate_steps.hpp"
#include "velk/core/steps/rule_steps.hpp"

#include <utility>
#include <vector>

namespace velk {

namespace {

// The element with its form recorded for writing back.
template <class Form>
Element with_form(Element element, Form form) {
    element.dsl_form = DslStepForm{std::move(form)};
    return element;
}

} // namespace

Element rules_to_tags_element(step_form::RulesToTags form) {
    std::vector<TagRule> rules;
    rules.reserve(form.rules.size());
    for (const auto& rule : form.rules)
        rules.push_back(TagRule{rule.condition, rule.tag});
    // Reads form.target before the next statement moves the form away.
    Element element = new_rules_to_tags_step(std::move(rules), form.target);
    return with_form(std::move(element), std::move(form));
}

Element rules_to_objects_element(step_form::RulesToObjects form) {
    std::vector<ObjectRule> rules;
    rules.reserve(form.rules.size());
    for (const auto& rule : form.rules)
        rules.push_back(ObjectRule{rule.condition, rule.object});
    Element element = new_rules_to_objects_step(std::move(rules), form.target);
    return with_form(std::move(element), std::move(form));
}

Element weighted_score_element(step_form::WeightedScore form) {
    std::vector<WeightedItem> items;
    items.reserve(form.items.size());
    for (const auto& item : form.items)
        items.push_back(WeightedItem{item.condition, item.weight});
    Element element = new_weighted_score_step(std::move(items), form.target);
    return with_form(std::move(element), std::move(form));
}

// The factory sorts its own copy of the rules by priority, so the recorded form keeps the order in
// which they were written.
Element priority_classify_element(step_form::PriorityClassify form) {
    std::vector<PriorityRule> rules;
    rules.reserve(form.rules.size());
    for (const auto& rule : form.rules) {
        rules.push_back(PriorityRule{rule.condition, rule.priority, rule.label});
    }
    Element element = new_priority_classify_step(std::move(rules), form.fallback, form.target);
    return with_form(std::move(element), std::move(form));
}

} // namespace velk
