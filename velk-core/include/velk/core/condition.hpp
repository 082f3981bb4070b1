#pragma once

// Conditions: comparisons of two operands, and And/Or lists of conditions.
// They decide applicability, if branches and which rules of the rule-driven
// steps match. Evaluation never fails: what cannot be compared is false.

#include "velk/core/value.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk {

enum class CompareOp : std::uint8_t { Eq, Ne, Gt, Lt, Ge, Le, In };

// "==", "!=", ">", "<", ">=", "<=", "in".
std::string_view compare_op_text(CompareOp op) noexcept;

// An operand: a literal value, or a context key looked up when evaluated.
struct Operand {
    struct Key {
        std::string path;
    };
    std::variant<VelkValue, Key> source;

    static Operand literal(VelkValue value) { return Operand{std::move(value)}; }
    static Operand key(std::string path) { return Operand{Key{std::move(path)}}; }

    [[nodiscard]] const VelkValue* as_literal() const noexcept {
        return std::get_if<VelkValue>(&source);
    }
    [[nodiscard]] const Key* as_key() const noexcept { return std::get_if<Key>(&source); }
};

struct Condition;

struct Compare {
    CompareOp op = CompareOp::Eq;
    Operand left;
    Operand right;
};

struct And {
    std::vector<Condition> conditions;
};

struct Or {
    std::vector<Condition> conditions;
};

// Alternatives in this order: a comparison, an And list, an Or list.
struct Condition {
    std::variant<Compare, And, Or> node;
};

// Evaluates the condition against the context (read only).
bool eval_condition(const Condition& condition, const VelkValue& context);

} // namespace velk
