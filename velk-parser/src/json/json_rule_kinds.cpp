// The rule-table kinds of a JSON flow: rules-to-tags, rules-to-objects,
// weighted-score, priority-classify and mapping-by-key. Each reads its table
// row by row (the first failing row ends the read; errors inside a condition
// name no row), builds its step and records the same table as the element's
// dsl_form.

#include "json/json_step_kinds.hpp"
#include "velk/core/steps/aggregate_steps.hpp"
#include "velk/core/steps/rule_step_forms.hpp"
#include "velk/core/steps/rule_steps.hpp"
#include "velk/core/steps/step_rules.hpp"

#include <fmt/format.h>

#include <limits>
#include <map>
#include <utility>

namespace velk::jsonflow {

namespace {

// A priority is kept in 32 bits: a larger integer is refused rather than cut.
constexpr std::uint64_t max_priority = std::numeric_limits<std::uint32_t>::max();

LoadError missing_in_row(std::uint64_t index, std::string_view kind, std::string_view list,
                         std::size_t n, std::string_view member) {
    return LoadError::missing_field(index, std::string(kind),
                                    fmt::format("{}[{}].{}", list, n, member));
}

// The row's "condition": absent is MissingField "{list}[{n}].condition",
// anything present goes to the condition reader.
Read<Condition> row_condition(const JsonValue& row, std::string_view kind, std::string_view list,
                              std::size_t n, std::uint64_t index) {
    const JsonValue* condition = row.find("condition");
    if (condition == nullptr) {
        return std::unexpected(missing_in_row(index, kind, list, n, "condition"));
    }
    return read_json_condition(*condition, index);
}

} // namespace

Read<Element> read_rules_to_tags_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "rules-to-tags";
    auto target = require_string(item, "targetKey", kind, index);
    if (!target) {
        return failed(target);
    }
    auto rows = require_array(item, "rules", kind, index);
    if (!rows) {
        return failed(rows);
    }
    step_form::RulesToTags form{std::move(*target), {}};
    form.rules.reserve((*rows)->size());
    for (std::size_t n = 0; n < (*rows)->size(); ++n) {
        const JsonValue& row = (**rows)[n];
        auto condition = row_condition(row, kind, "rules", n, index);
        if (!condition) {
            return failed(condition);
        }
        // The tag's error names no row.
        auto tag = require_string(row, "tag", kind, index);
        if (!tag) {
            return failed(tag);
        }
        form.rules.push_back({std::move(*condition), std::move(*tag)});
    }

    Element element = rules_to_tags_element(std::move(form));
    return element;
}

Read<Element> read_rules_to_objects_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "rules-to-objects";
    auto target = require_string(item, "targetKey", kind, index);
    if (!target) {
        return failed(target);
    }
    auto rows = require_array(item, "rules", kind, index);
    if (!rows) {
        return failed(rows);
    }
    step_form::RulesToObjects form{std::move(*target), {}};
    form.rules.reserve((*rows)->size());
    for (std::size_t n = 0; n < (*rows)->size(); ++n) {
        const JsonValue& row = (**rows)[n];
        auto condition = row_condition(row, kind, "rules", n, index);
        if (!condition) {
            return failed(condition);
        }
        // Any JSON value, null included.
        const JsonValue* object = row.find("object");
        if (object == nullptr) {
            return std::unexpected(missing_in_row(index, kind, "rules", n, "object"));
        }
        form.rules.push_back({std::move(*condition), json_to_value(*object)});
    }

    Element element = rules_to_objects_element(std::move(form));
    return element;
}

Read<Element> read_weighted_score_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "weighted-score";
    auto target = require_string(item, "targetKey", kind, index);
    if (!target) {
        return failed(target);
    }
    auto rows = require_array(item, "items", kind, index);
    if (!rows) {
        return failed(rows);
    }
    step_form::WeightedScore form{std::move(*target), {}};
    form.items.reserve((*rows)->size());
    for (std::size_t n = 0; n < (*rows)->size(); ++n) {
        const JsonValue& row = (**rows)[n];
        auto condition = row_condition(row, kind, "items", n, index);
        if (!condition) {
            return failed(condition);
        }
        // A number of any form; integers as the nearest double.
        const std::optional<double> weight = optional_number(row, "weight");
        if (!weight) {
            return std::unexpected(missing_in_row(index, kind, "items", n, "weight"));
        }
        form.items.push_back({std::move(*condition), *weight});
    }

    Element element = weighted_score_element(std::move(form));
    return element;
}

Read<Element> read_priority_classify_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "priority-classify";
    auto texts = require_strings<2>(item, {"targetKey", "fallback"}, kind, index);
    if (!texts) {
        return failed(texts);
    }
    auto rows = require_array(item, "rules", kind, index);
    if (!rows) {
        return failed(rows);
    }
    auto& [target, fallback] = *texts;
    step_form::PriorityClassify form{std::move(target), std::move(fallback), {}};
    form.rules.reserve((*rows)->size());
    for (std::size_t n = 0; n < (*rows)->size(); ++n) {
        const JsonValue& row = (**rows)[n];
        // Looked at first, so a row without members reports its priority.
        const std::optional<std::uint64_t> priority = optional_unsigned(row, "priority");
        if (!priority) {
            return std::unexpected(missing_in_row(index, kind, "rules", n, "priority"));
        }
        if (*priority > max_priority) {
            return std::unexpected(LoadError::invalid_value(
                index, fmt::format("rules[{}].priority", n),
                fmt::format("out of range '{}' (expected 0 to {})", *priority, max_priority)));
        }
        auto condition = row_condition(row, kind, "rules", n, index);
        if (!condition) {
            return failed(condition);
        }
        // The label's error names no row.
        auto label = require_string(row, "label", kind, index);
        if (!label) {
            return failed(label);
        }
        form.rules.push_back(
            {std::move(*condition), static_cast<std::uint32_t>(*priority), std::move(*label)});
    }

    Element element = priority_classify_element(std::move(form));
    return element;
}

Read<Element> read_mapping_by_key_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "mapping-by-key";
    auto keys = require_strings<2>(item, {"sourceKey", "targetKey"}, kind, index);
    if (!keys) {
        return failed(keys);
    }
    auto members = require_object(item, "mappings", kind, index);
    if (!members) {
        return failed(members);
    }
    auto& [source, target] = *keys;
    step_form::MappingByKey form{std::move(source), std::move(target), {}, std::nullopt};
    // The members come in ascending byte order of their names, the order of
    // the table; each name is there once.
    for (const json::JsonMember& member : **members) {
        form.mappings.emplace_hint(form.mappings.end(), member.name, json_to_value(member.value));
    }
    // Absent or null: no fallback.
    if (const JsonValue* fallback = item.find("fallback");
        fallback != nullptr && !fallback->is_null()) {
        form.fallback = json_to_value(*fallback);
    }

    Element element =
        new_mapping_by_key_step(form.source, form.target, form.mappings, form.fallback);
    element.dsl_form = DslStepForm{std::move(form)};
    return element;
}

} // namespace velk::jsonflow
