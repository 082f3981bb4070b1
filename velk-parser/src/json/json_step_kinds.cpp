// The builtin step kinds of a JSON flow that take plain members: validate,
// type-cast, dict-pick, array-map, dict-keys, arithmetic, math-round,
// math-clamp, array-sort, dict-merge, string-join, array-slice, string-split,
// array-unique, string-format and string-transform.

#include "json/json_step_kinds.hpp"

#include "velk/core/steps/array_steps.hpp"
#include "velk/core/steps/dict_steps.hpp"
#include "velk/core/steps/numeric_steps.hpp"
#include "velk/core/steps/string_steps.hpp"
#include "velk/core/steps/validate_step.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

namespace velk::jsonflow {

namespace {

// A word of a member with a fixed vocabulary, matched exactly.
template <class T, std::size_t N>
std::optional<T> word_value(const std::array<std::pair<std::string_view, T>, N>& words,
                            std::string_view word) {
    // The words are compared in table order and case-sensitively, so "Add" does not find "add".
    // What an unknown word means is left to the caller: type-cast and arithmetic turn the empty
    // result into InvalidValue, while math-round falls back to RoundMode::Round.
    for (const auto& [text, value] : words) {
        if (text == word) {
            return value;
        }
    }
    return std::nullopt;
}

// The count in the type has to equal the number of rows. With a larger count the spare rows would
// hold an empty text, and word_value would then accept an empty "op" as a known word. The same
// holds for the two tables below.
constexpr std::array<std::pair<std::string_view, ArithOp>, 4> arith_ops{{
    {"add", ArithOp::Add},
    {"sub", ArithOp::Sub},
    {"mul", ArithOp::Mul},
    {"div", ArithOp::Div},
}};

constexpr std::array<std::pair<std::string_view, CastTarget>, 4> cast_targets{{
    {"int", CastTarget::Int},
    {"double", CastTarget::Double},
    {"bool", CastTarget::Bool},
    {"string", CastTarget::String},
}};

// RoundMode::Round has no row here, because read_math_round_step starts from it and returns to it
// for any word this table lacks.
constexpr std::array<std::pair<std::string_view, RoundMode>, 3> round_modes{{
    {"floor", RoundMode::Floor},
    {"ceil", RoundMode::Ceil},
    {"trunc", RoundMode::Trunc},
}};

// "decimals" is kept in 8 bits: a larger integer is refused rather than cut.
constexpr std::uint64_t max_decimals = std::numeric_limits<std::uint8_t>::max();

// The source and target keys, the two required texts most kinds start with.
Read<std::array<std::string, 2>> source_and_target(const JsonValue& item, std::string_view kind,
                                                   std::uint64_t index) {
    // The kind keyword only serves to name the step in a MissingField error; it does not change
    // what is read.
    return require_strings<2>(item, {"sourceKey", "targetKey"}, kind, index);
}

} // namespace

// Reads the three keys, then the rules one by one, and in each rule "op", "right" and "message" in
// that order. The first failure ends the whole read, and the rules collected so far are dropped.
// The index in an error is the element's, not the rule's.
Read<Element> read_validate_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "validate";
    auto keys = require_strings<3>(item, {"sourceKey", "resultKey", "errorsKey"}, kind, index);
    if (!keys) {
        return failed(keys);
    }
    auto rule_items = require_array(item, "rules", kind, index);
    if (!rule_items) {
        return failed(rule_items);
    }
    std::vector<ValidateRule> rules;
    rules.reserve((*rule_items)->size());
    for (std::size_t n = 0; n < (*rule_items)->size(); ++n) {
        const JsonValue& rule = (**rule_items)[n];
        const std::string* word = optional_string(rule, "op");
        if (word == nullptr) {
            // The field name carries the rule's position, counted from 0: a third rule without a
            // text "op" is reported as "rules[2].op". The errors for an unknown operator or a bad
            // "right" are built from the element index alone.
            return std::unexpected(
                LoadError::missing_field(index, std::string(kind), fmt::format("rules[{}].op", n)));
        }
        // Only comparisons: "and" and "or" are unknown operators here.
        auto op = read_compare_op(*word, index);
        if (!op) {
            return failed(op);
        }
        // find gives a null pointer for an absent member, and it is passed on unchecked: whether a
        // missing "right" is an error is decided by read_json_operand.
        auto right = read_json_operand(rule.find("right"), "right", index);
        if (!right) {
            return failed(right);
        }
        // A rule without a text "message" is still accepted and gets the default text below.
        const std::string* message = optional_string(rule, "message");
        rules.push_back(
            ValidateRule{message != nullptr ? *message : "Ungültig", std::move(*right), *op});
    }
    // The names are references into keys, which lives until the function returns, so no text is
    // copied here.
    const auto& [source, result_key, errors_key] = *keys;
    return new_validate_step(source, std::move(rules), result_key, errors_key);
}

Read<Element> read_array_map_step(const JsonValue& item, std::uint64_t index) {
    auto keys = require_strings<3>(item, {"sourceKey", "targetKey", "field"}, "array-map", index);
    if (!keys) {
        return failed(keys);
    }
    const auto& [source, target, field] = *keys;
    // The constructor takes the field before the target, unlike the order in which the members are
    // read. All three are strings, so a swapped pair would still compile.
    return new_array_map_step(source, field, target);
}

Read<Element> read_dict_keys_step(const JsonValue& item, std::uint64_t index) {
    auto keys = source_and_target(item, "dict-keys", index);
    if (!keys) {
        return failed(keys);
    }
    const auto& [source, target] = *keys;
    return new_dict_keys_step(source, target);
}

Read<Element> read_dict_pick_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "dict-pick";
    auto keys = source_and_target(item, kind, index);
    if (!keys) {
        return failed(keys);
    }
    auto pick_items = require_array(item, "keys", kind, index);
    if (!pick_items) {
        return failed(pick_items);
    }
    // The first star opens the Read, the second follows the pointer into the item. A non-string
    // entry fails the step under its position, for instance "keys[1]" for the second one.
    auto picks = read_string_list(**pick_items, "keys", index);
    if (!picks) {
        return failed(picks);
    }
    const auto& [source, target] = *keys;
    return new_dict_pick_step(source, std::move(*picks), target);
}

Read<Element> read_type_cast_step(const JsonValue& item, std::uint64_t index) {
    auto keys = require_strings<3>(item, {"sourceKey", "targetKey", "to"}, "type-cast", index);
    if (!keys) {
        return failed(keys);
    }
    const auto& [source, target, to] = *keys;
    // The word is looked up only once all three texts are there, so an item that lacks "targetKey"
    // and also has an unknown "to" reports the missing key.
    const auto cast = word_value(cast_targets, to);
    if (!cast) {
        return std::unexpected(
            LoadError::invalid_value(index, "to", fmt::format("unknown cast target '{}'", to)));
    }
    return new_type_cast_step(source, *cast, target);
}

Read<Element> read_arithmetic_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "arithmetic";
    // The operation is read and checked before the operands are looked at.
    auto word = require_string(item, "op", kind, index);
    if (!word) {
        return failed(word);
    }
    const auto op = word_value(arith_ops, *word);
    if (!op) {
        return std::unexpected(LoadError::invalid_value(
            index, "op", fmt::format("unknown arithmetic op '{}'", *word)));
    }
    auto left = read_json_operand(item.find("left"), "left", index);
    if (!left) {
        return failed(left);
    }
    auto right = read_json_operand(item.find("right"), "right", index);
    if (!right) {
        return failed(right);
    }
    // The target is read last, so an item that lacks both "op" and "targetKey" reports "op".
    auto target = require_string(item, "targetKey", kind, index);
    if (!target) {
        return failed(target);
    }
    // The step is built from the operands and the target before they are moved into dsl_form
    // below. In the other order the constructor would be given moved-from values.
    Element element = new_arithmetic_step(*op, *left, *right, *target);
    element.dsl_form = DslStepForm{
        step_form::Arithmetic{std::move(*target), std::move(*left), std::move(*right), *op}};
    return element;
}

Read<Element> read_array_sort_step(const JsonValue& item, std::uint64_t index) {
    auto keys = source_and_target(item, "array-sort", index);
    if (!keys) {
        return failed(keys);
    }
    // The view points into the item's own text and is only good while the item lives. An absent
    // "by" stays nullopt, which the constructor can tell apart from an empty text.
    std::optional<std::string_view> by;
    if (const std::string* text = optional_string(item, "by")) {
        by = *text;
    }
    const std::string* order = optional_string(item, "order");
    // Only the exact word "desc" sets the flag. An absent "order", "asc" and "DESC" all leave it
    // false, and none of them is an error.
    const bool descending = order != nullptr && *order == "desc";
    const auto& [source, target] = *keys;
    return new_array_sort_step(source, by, descending, target);
}

Read<Element> read_dict_merge_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "dict-merge";
    auto target = require_string(item, "targetKey", kind, index);
    if (!target) {
        return failed(target);
    }
    // The list is checked in two stages: a "sources" that is no array is a MissingField, while an
    // array with a non-string entry is an InvalidValue for that entry. An empty array passes both.
    auto source_items = require_array(item, "sources", kind, index);
    if (!source_items) {
        return failed(source_items);
    }
    auto sources = read_string_list(**source_items, "sources", index);
    if (!sources) {
        return failed(sources);
    }
    return new_dict_merge_step(std::move(*sources), *target);
}

Read<Element> read_math_clamp_step(const JsonValue& item, std::uint64_t index) {
    auto keys = source_and_target(item, "math-clamp", index);
    if (!keys) {
        return failed(keys);
    }
    // min is not compared with max.
    const double min =
        optional_number(item, "min").value_or(-std::numeric_limits<double>::infinity());
    // A bound that is absent becomes the infinity on its side, so an item with only "min": 0 hands
    // the step the range from 0 to plus infinity.
    const double max =
        optional_number(item, "max").value_or(std::numeric_limits<double>::infinity());
    const auto& [source, target] = *keys;
    return new_math_clamp_step(source, min, max, target);
}

Read<Element> read_math_round_step(const JsonValue& item, std::uint64_t index) {
    auto keys = source_and_target(item, "math-round", index);
    if (!keys) {
        return failed(keys);
    }
    // A value such as -1 or 1.5 is not in the unsigned form, so it counts as absent and gives 0
    // decimals instead of an error.
    const std::uint64_t decimals = optional_unsigned(item, "decimals").value_or(0);
    // This has to come before the cast to 8 bits below: 255 passes, while 256 is refused here and
    // would otherwise wrap to 0.
    if (decimals > max_decimals) {
        return std::unexpected(LoadError::invalid_value(
            index, "decimals",
            fmt::format("out of range '{}' (expected 0 to {})", decimals, max_decimals)));
    }
    // Any other text, and a mode that is no text, rounds half away from zero.
    RoundMode mode = RoundMode::Round;
    if (const std::string* word = optional_string(item, "mode")) {
        // An unknown word is no error here, unlike in the type-cast and arithmetic readers.
        mode = word_value(round_modes, *word).value_or(RoundMode::Round);
    }
    const auto& [source, target] = *keys;
    return new_math_round_step(source, mode, static_cast<std::uint8_t>(decimals), target);
}

Read<Element> read_array_slice_step(const JsonValue& item, std::uint64_t index) {
    auto keys = source_and_target(item, "array-slice", index);
    if (!keys) {
        return failed(keys);
    }
    const std::uint64_t offset = optional_unsigned(item, "offset").value_or(0);
    // A limit of 0 is kept as 0; only an absent one becomes kNoSliceLimit. As -1 counts as absent,
    // it also means no limit.
    const std::uint64_t limit = optional_unsigned(item, "limit").value_or(kNoSliceLimit);
    const auto& [source, target] = *keys;
    return new_array_slice_step(source, offset, limit, target);
}

Read<Element> read_string_join_step(const JsonValue& item, std::uint64_t index) {
    auto keys = source_and_target(item, "string-join", index);
    if (!keys) {
        return failed(keys);
    }
    const std::string* separator = optional_string(item, "separator");
    const auto& [source, target] = *keys;
    // The pointer is tested, not the text, so an empty separator is kept and only an absent one
    // becomes a comma and a space. The conditional makes a temporary string that lives until the
    // call has returned.
    return new_string_join_step(source, separator != nullptr ? *separator : ", ", target);
}

Read<Element> read_array_unique_step(const JsonValue& item, std::uint64_t index) {
    auto keys = source_and_target(item, "array-unique", index);
    if (!keys) {
        return failed(keys);
    }
    const auto& [source, target] = *keys;
    return new_array_unique_step(source, target);
}

Read<Element> read_string_split_step(const JsonValue& item, std::uint64_t index) {
    auto keys =
        require_strings<3>(item, {"sourceKey", "targetKey", "delimiter"}, "string-split", index);
    if (!keys) {
        return failed(keys);
    }
    // Only the JSON value true sets it.
    const JsonValue* trim_member = item.find("trim");
    // as_bool gives a pointer, null when the member is no boolean. A missing member, a member of
    // another type and false therefore all end as false in the call below.
    const bool* trim = trim_member != nullptr ? trim_member->as_bool() : nullptr;
    const auto& [source, target, delimiter] = *keys;
    return new_string_split_step(source, delimiter, trim != nullptr && *trim, target);
}

Read<Element> read_string_format_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "string-format";
    auto keys = require_strings<2>(item, {"template", "targetKey"}, kind, index);
    if (!keys) {
        return failed(keys);
    }
    auto binding_members = require_object(item, "bindings", kind, index);
    if (!binding_members) {
        return failed(binding_members);
    }
    // The names of the bindings are not compared with the placeholders in the template by this
    // reader.
    auto bindings = read_string_bindings(**binding_members, index);
    if (!bindings) {
        return failed(bindings);
    }
    const auto& [template_text, target] = *keys;
    return new_string_format_step(template_text, std::move(*bindings), target);
}

Read<Element> read_string_transform_step(const JsonValue& item, std::uint64_t index) {
    constexpr std::string_view kind = "string-transform";
    auto keys = source_and_target(item, kind, index);
    if (!keys) {
        return failed(keys);
    }
    auto op_items = require_array(item, "ops", kind, index);
    if (!op_items) {
        return failed(op_items);
    }
    // The words are the step's to interpret; the reader only wants texts.
    auto ops = read_string_list(**op_items, "ops", index);
    // The only failure here is an entry that is not a string; an unknown word gets past this
    // point.
    if (!ops) {
        return failed(ops);
    }
    const auto& [source, target] = *keys;
    return new_string_transform_step(source, std::move(*ops), target);
}

} // namespace velk::jsonflow
