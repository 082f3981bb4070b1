// Conditions as one line: "left op right" for a comparison (a key as its
// path, without a dollar sign, a literal as its value literal), and
// "and: [...]" / "or: [...]" with the items joined by ", ". The list on the
// right of "in" is no JSON for the reader: it cuts it at the commas and reads
// each piece as a value literal of its own, so its items are written as such
// (texts between quotes as they stand, not JSON-escaped).

#include "dsl_writer/writer_parts.hpp"
#include "velk/parser/dsl_serializer.hpp"

#include <variant>

namespace velk {

namespace dsl {

void append_operand(std::string& out, const Operand& operand) {
    if (const Operand::Key* key = operand.as_key()) {
        out += key->path;
    } else {
        append_value_literal(out, *operand.as_literal());
    }
}

namespace {

template <class Items>
void append_in_list(std::string& out, const Items& items) {
    out += '[';
    bool first = true;
    for (const VelkValue& item : items) {
        if (!first)
            out += ", ";
        first = false;
        append_value_literal(out, item);
    }
    out += ']';
}

// The right side of "in" after a key, where the reader takes a list apart.
void append_in_right(std::string& out, const Operand& right) {
    if (const VelkValue* value = right.as_literal()) {
        if (const Array* items = value->as_array()) {
            append_in_list(out, *items);
            return;
        }
        if (const VelkValueList* items = value->as_list()) {
            append_in_list(out, *items);
            return;
        }
    }
    append_operand(out, right);
}

void append_list(std::string& out, std::string_view word, const std::vector<Condition>& items) {
    out += word;
    out += " [";
    bool first = true;
    for (const Condition& item : items) {
        if (!first)
            out += ", ";
        first = false;
        append_condition(out, item);
    }
    out += ']';
}

} // namespace

void append_condition(std::string& out, const Condition& condition) {
    if (const auto* compare = std::get_if<Compare>(&condition.node)) {
        append_operand(out, compare->left);
        out += ' ';
        out += compare_op_text(compare->op);
        out += ' ';
        if (compare->op == CompareOp::In && compare->left.as_key() != nullptr)
            append_in_right(out, compare->right);
        else
            append_operand(out, compare->right);
    } else if (const auto* all = std::get_if<And>(&condition.node)) {
        append_list(out, "and:", all->conditions);
    } else {
        append_list(out, "or:", std::get<Or>(condition.node).conditions);
    }
}

} // namespace dsl

std::string write_condition(const Condition& condition) {
    std::string out;
    dsl::append_condition(out, condition);
    return out;
}

} // namespace velk
