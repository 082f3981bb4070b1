/*
 * Checks a context against a list of field rules and returns the failure texts in rule order; an
 * empty result means that no rule failed. For each rule, check_rule looks at presence, then type,
 * then the limits that suit the kind of value found. A missing field or a wrong type ends that
 * rule, while the limits are tested independently and can add several texts. The file also holds
 * two spellings of the field types, one lower-case and one capitalized for the failure texts.
 */
#include "velk/core/schema.hpp"

#include "velk/base/text/number_text.hpp"
#include "velk/base/text/text.hpp"

#include <fmt/format.h>

namespace velk {

std::string_view field_type_word(FieldType type) noexcept {
    switch (type) {
    case FieldType::String:
        return "string";
    case FieldType::Number:
        return "number";
    case FieldType::Bool:
        return "bool";
    case FieldType::Array:
        return "array";
    case FieldType::Dict:
        return "dict";
    case FieldType::Any:
        return "any";
    }
    return "any";
}

namespace {

// The type's name as failure texts write it.
std::string_view field_type_name(FieldType type) noexcept {
    switch (type) {
    case FieldType::String:
        return "String";
    case FieldType::Number:
        return "Number";
    case FieldType::Bool:
        return "Bool";
    case FieldType::Array:
        return "Array";
    case FieldType::Dict:
        return "Dict";
    case FieldType::Any:
        return "Any";
    }
    return "Any";
}

// Only the stored kind counts and nothing is converted: the string "5" is not a Number. Int and
// Double both are.
bool type_accepts(FieldType type, const VelkValue& value) noexcept {
    switch (type) {
    case FieldType::String:
        return value.is(ValueKind::String);
    case FieldType::Number:
        return value.is(ValueKind::Int) || value.is(ValueKind::Double);
    case FieldType::Bool:
        return value.is(ValueKind::Bool);
    case FieldType::Array:
        return value.is(ValueKind::Array);
    case FieldType::Dict:
        return value.is(ValueKind::Dict);
    case FieldType::Any:
        return true;
    }
    return true;
}

void check_number(const FieldRule& rule, double number, std::vector<std::string>& failures) {
    // Comparisons with NaN are false, so a NaN passes both bounds.
    if (rule.min && number < *rule.min) {
        failures.push_back(fmt::format("'{}' = {} ist kleiner als Minimum {}", rule.key,
                                       plain_number_text(number), plain_number_text(*rule.min)));
    }
    if (rule.max && number > *rule.max) {
        failures.push_back(fmt::format("'{}' = {} ist größer als Maximum {}", rule.key,
                                       plain_number_text(number), plain_number_text(*rule.max)));
    }
}

void check_text(const FieldRule& rule, const std::string& text,
                std::vector<std::string>& failures) {
    // The length comes from count_scalars, not from the byte size of the string.
    if (rule.min_len && count_scalars(text) < *rule.min_len) {
        failures.push_back(
            fmt::format("'{}' ist zu kurz (min {} Zeichen)", rule.key, *rule.min_len));
    }
    // `contains` is a literal substring, although the failure text says Pattern: "a.c" is not
    // found in "abc". An empty one asks for nothing.
    if (rule.contains && !rule.contains->empty() &&
        text.find(*rule.contains) == std::string::npos) {
        failures.push_back(
            fmt::format("'{}' erfüllt Pattern '{}' nicht", rule.key, *rule.contains));
    }
}

void check_rule(const FieldRule& rule, const VelkValue& context,
                std::vector<std::string>& failures) {
    // Dotted keys are paths, as everywhere else keys are used.
    const VelkValue* value = get_path(context, rule.key);
    // An absent optional field passes without further checks.
    if (value == nullptr) {
        if (rule.required)
            failures.push_back(fmt::format("Pflichtfeld '{}' fehlt", rule.key));
        return;
    }
    // The early return gives a wrongly typed field one failure only, without limit failures on
    // top. A rule without a type skips this test.
    if (rule.type && !type_accepts(*rule.type, *value)) {
        failures.push_back(fmt::format("'{}' hat falschen Typ (erwartet: {})", rule.key,
                                       field_type_name(*rule.type)));
        return;
    }
    // The value's own kind selects the check, not the rule's type. The same min_len therefore
    // measures text for a string and items for an array, and a limit that does not fit the kind
    // has no effect: `min` is ignored for a string.
    if (const std::optional<double> number = value->as_number()) {
        check_number(rule, *number, failures);
    } else if (const std::string* text = value->as_string()) {
        check_text(rule, *text, failures);
    } else if (const Array* array = value->as_array()) {
        // With min_len 2, the array [7] fails and [7, 8] passes.
        if (rule.min_len && array->size() < *rule.min_len) {
            failures.push_back(
                fmt::format("Array '{}' hat zu wenige Elemente (min {})", rule.key, *rule.min_len));
        }
    }
}

} // namespace

std::vector<std::string> validate_schema(const ValidationSchema& schema, const VelkValue& context) {
    std::vector<std::string> failures;
    // No key can be looked up outside a dict, so this is the only failure reported, even if the
    // schema has no fields.
    if (!context.is(ValueKind::Dict)) {
        failures.emplace_back("Context ist kein Dict");
        return failures;
    }
    // The loop goes on after a failure, so the caller gets the failures of the whole schema at
    // once.
    for (const FieldRule& rule : schema.fields)
        check_rule(rule, context, failures);
    return failures;
}

} // namespace velk
