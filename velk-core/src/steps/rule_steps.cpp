/*
 * Builds the steps that decide what to write by testing conditions or looking up a value:
 * appending items, classifying by priority, mapping a String and filling in a default. The two
 * append factories convert their rules to AppendRule and share new_append_step, whose closure runs
 * append_matching. Work that does not depend on the context, such as sorting and formatting ids,
 * is done once when the element is built. The closures then only read what they captured, so an
 * element can run repeatedly.
 */
#include "velk/core/steps/rule_steps.hpp"

#include "steps/step_support.hpp"
#include "velk/core/condition.hpp"
#include "velk/core/engine_error.hpp"
#include "velk/core/step.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <utility>

namespace velk {

namespace {

// A rule of rules-to-tags or rules-to-objects: what to append when the
// condition holds (a tag is turned into its String once, here).
struct AppendRule {
    Condition condition;
    VelkValue item;
};

// Writes an empty Array at the target, then appends the item of every rule
// that holds, each rule seeing the list built so far.
VelkValue append_matching(VelkValue context, const std::string& target,
                          const std::vector<AppendRule>& rules) {
    // Drops whatever the target held before, and ensures that an empty Array is left there when no
    // rule holds.
    context = set_path(std::move(context), target, VelkValue::array());
    // With items a, b, c where only the first and third rules hold, the target goes from [] to [a]
    // to [a, c].
    for (const AppendRule& rule : rules) {
        if (!eval_condition(rule.condition, context))
            continue;
        // Stays empty if the target cannot be read back as an Array; the append then starts a new
        // list.
        Array list;
        if (const VelkValue* found = get_path(context, target)) {
            if (const Array* items = found->as_array())
                list = *items;
        }
        // Release the context's share of the list first, so that the append
        // happens in place instead of copying the list for every rule.
        context = set_path(std::move(context), target, VelkValue::null());
        // Copied and not moved, since the rules belong to the closure and are needed again on the
        // next run.
        list.push_back(rule.item);
        context = set_path(std::move(context), target, VelkValue::array(std::move(list)));
    }
    return context;
}

Element new_append_step(std::string_view kind_name, std::string target,
                        std::vector<AppendRule> rules) {
    // The id needs target before the closure takes it over. The same kind_name serves as part of
    // the id and as the element's kind.
    std::string id = fmt::format("builtin.{}.{}", kind_name, target);
    StepFn step = make_step_fn(
        [target = std::move(target), rules = std::move(rules)](VelkValue context) -> StepResult {
            return append_matching(std::move(context), target, rules);
        });
    return new_step_element(std::move(id), std::string(kind_name), std::move(step));
}

} // namespace

// ------------------------------------------------------------ rules-to-tags

Element new_rules_to_tags_step(std::vector<TagRule> rules, std::string target) {
    std::vector<AppendRule> appends;
    appends.reserve(rules.size());
    // The rules were passed by value, so their conditions and tags can be moved out.
    for (TagRule& rule : rules) {
        appends.push_back({std::move(rule.condition), VelkValue::string(std::move(rule.tag))});
    }
    return new_append_step("rules_to_tags", std::move(target), std::move(appends));
}

// --------------------------------------------------------- rules-to-objects

Element new_rules_to_objects_step(std::vector<ObjectRule> rules, std::string target) {
    std::vector<AppendRule> appends;
    appends.reserve(rules.size());
    for (ObjectRule& rule : rules) {
        // The object is taken as it is, with no check of its variant.
        appends.push_back({std::move(rule.condition), std::move(rule.object)});
    }
    return new_append_step("rules_to_objects", std::move(target), std::move(appends));
}

// -------------------------------------------------------- priority-classify

Element new_priority_classify_step(std::vector<PriorityRule> rules, std::string fallback,
                                   std::string target) {
    // Lower numbers come first, and the stable sort keeps equal priorities in the order given.
    // Rules a, b, c with priorities 5, 1, 5 become b, a, c; if only a and c hold, a wins. The
    // early exit in the loop below depends on this order.
    std::stable_sort(rules.begin(), rules.end(), [](const PriorityRule& a, const PriorityRule& b) {
        return a.priority < b.priority;
    });
    std::string id = fmt::format("builtin.priority_classify.{}", target);
    StepFn step = make_step_fn([rules = std::move(rules), fallback = std::move(fallback),
                                target = std::move(target)](VelkValue context) -> StepResult {
        // Points at a string owned by the closure, so only the label finally chosen is copied.
        // With no matching rule it still points at the fallback.
        const std::string* label = &fallback;
        for (const PriorityRule& rule : rules) {
            if (eval_condition(rule.condition, context)) {
                label = &rule.label;
                break;
            }
        }
        return set_path(std::move(context), target, VelkValue::string(*label));
    });
    return new_step_element(std::move(id), "priority_classify", std::move(step));
}

// ----------------------------------------------------------- mapping-by-key

Element new_mapping_by_key_step(std::string source, std::string target,
                                std::map<std::string, VelkValue> mappings,
                                std::optional<VelkValue> fallback) {
    std::string id = fmt::format("builtin.mapping_by_key.{}", target);
    StepFn step = make_step_fn([source = std::move(source), target = std::move(target),
                                mappings = std::move(mappings),
                                fallback = std::move(fallback)](VelkValue context) -> StepResult {
        const VelkValue* found = get_path(context, source);
        if (found == nullptr)
            return std::unexpected(EngineError::key_not_found(source));
        const std::string* text = found->as_string();
        if (text == nullptr)
            return std::unexpected(wrong_type("String"));

        // The whole text must equal a mapping's key exactly.
        const auto mapped = mappings.find(*text);
        if (mapped != mappings.end())
            return set_path(std::move(context), target, mapped->second);
        // The fallback covers only a String without a mapping; a missing source or another variant
        // has already failed above.
        if (fallback)
            return set_path(std::move(context), target, *fallback);
        // The key reported here is the text that had no mapping, not the source path.
        return std::unexpected(EngineError::key_not_found(*text));
    });
    return new_step_element(std::move(id), "mapping_by_key", std::move(step));
}

// ------------------------------------------------------------------ default

Element new_default_step(std::string_view key, VelkValue fallback) {
    std::string id = fmt::format("builtin.default.{}", key);
    StepFn step = make_step_fn(
        [key = std::string(key), fallback = std::move(fallback)](VelkValue context) -> StepResult {
            const VelkValue* present = get_path(context, key);
            // A null counts as absent and is overwritten by the fallback. Any other value, such as
            // false, 0 or an empty String, is kept and the context is returned unchanged.
            if (present != nullptr && !present->is_null())
                return context;
            return set_path(std::move(context), key, fallback);
        });
    return new_step_element(std::move(id), "default", std::move(step));
}

} // namespace velk
