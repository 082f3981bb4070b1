// Conditions, comparison operands, operator words and free values of a JSON
// flow. Errors carry the element index handed in and never a position inside
// the condition; operand errors use the kind words "condition" and
// "condition-operand" whichever element reads them.

#include "json/json_flow_reader.hpp"
#include "velk/core/json_velk.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace velk::jsonflow {

namespace {

// The deepest nesting of "and"/"or" lists; the outermost list is level 1.
// A document read from text cannot reach it (each list level takes two of
// the JSON reader's 127 levels); it guards values built in memory.
constexpr std::size_t max_condition_depth = 64;

LoadError missing(std::uint64_t index, std::string_view kind, std::string_view field) {
    return LoadError::missing_field(index, std::string(kind), std::string(field));
}

// `depth` is the number of lists that enclose `condition`.
Read<Condition> read_condition_at(const JsonValue& condition, std::uint64_t index,
                                  std::size_t depth) {
    const std::string* op = optional_string(condition, "op");
    if (op == nullptr)
        return std::unexpected(missing(index, "condition", "op"));
    const std::string& word = *op;

    if (word == "and" || word == "or") {
        if (depth >= max_condition_depth)
            return std::unexpected(LoadError::invalid_value(
                index, "condition",
                fmt::format("Condition zu tief verschachtelt (max. {} Ebenen)",
                            max_condition_depth)));
        const JsonValue* items = condition.find("conditions");
        if (items == nullptr || items->as_array() == nullptr)
            return std::unexpected(missing(index, "condition", "conditions"));
        std::vector<Condition> conditions;
        conditions.reserve(items->as_array()->size());
        for (const JsonValue& item : *items->as_array()) {
            auto read = read_condition_at(item, index, depth + 1);
            if (!read)
                return std::unexpected(std::move(read.error()));
            conditions.push_back(std::move(*read));
        }
        if (word == "and")
            return Condition{And{std::move(conditions)}};
        return Condition{Or{std::move(conditions)}};
    }

    // The operator is read before either operand is looked at.
    auto compare_op = read_compare_op(word, index);
    if (!compare_op)
        return std::unexpected(std::move(compare_op.error()));
    auto left = read_json_operand(condition.find("left"), "left", index);
    if (!left)
        return std::unexpected(std::move(left.error()));
    auto right = read_json_operand(condition.find("right"), "right", index);
    if (!right)
        return std::unexpected(std::move(right.error()));
    return Condition{Compare{*compare_op, std::move(*left), std::move(*right)}};
}

} // namespace

Read<Condition> read_json_condition(const JsonValue& condition, std::uint64_t index) {
    return read_condition_at(condition, index, 0);
}

Read<CompareOp> read_compare_op(std::string_view word, std::uint64_t index) {
    static constexpr std::array<std::pair<std::string_view, CompareOp>, 7> words{{
        {"==", CompareOp::Eq},
        {"!=", CompareOp::Ne},
        {">", CompareOp::Gt},
        {"<", CompareOp::Lt},
        {">=", CompareOp::Ge},
        {"<=", CompareOp::Le},
        {"in", CompareOp::In},
    }};
    for (const auto& [text, op] : words) {
        if (word == text)
            return op;
    }
    return std::unexpected(
        LoadError::invalid_value(index, "op", fmt::format("unknown op '{}'", word)));
}

Read<Operand> read_json_operand(const JsonValue* operand, std::string_view name,
                                std::uint64_t index) {
    if (operand == nullptr)
        return std::unexpected(missing(index, "condition", name));
    if (const std::string* key = optional_string(*operand, "key"))
        return Operand::key(*key);
    // A "key" that is no string is passed over in favour of "value".
    if (const JsonValue* value = operand->find("value"); value != nullptr)
        return Operand::literal(json_to_value(*value));
    return std::unexpected(missing(index, "condition-operand", name));
}

VelkValue json_to_value(const JsonValue& value) {
    // Every object becomes a Dict, one with "$ref" included; strings stay
    // Strings whatever they begin with.
    return json::json_to_velk_value(value);
}

std::optional<ChoiceOption> option_from_json(const JsonValue& value) {
    if (const std::string* text = value.as_string())
        return new_choice_option(*text);
    return std::nullopt;
}

} // namespace velk::jsonflow
