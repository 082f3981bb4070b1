/*
 * Renders values, schemas and conditions for display. Three of the functions hand their argument
 * to the converters of the core and the parser. Conditions are turned into text here:
 * append_condition and append_members call each other down the tree and append to one string,
 * which condition_text owns and returns.
 */
#include "velk/app/renderings.hpp"

#include "velk/base/json/json_writer.hpp"
#include "velk/core/json_velk.hpp"
#include "velk/parser/schema_json.hpp"

#include <variant>
#include <vector>

namespace velk::app {
namespace {

void append_operand(std::string& out, const Operand& operand) {
    if (const Operand::Key* key = operand.as_key()) {
        out += key->path;
    } else {
        // An operand that is not a key must be a literal, as the pointer is used unchecked. The
        // JSON form puts quotes around a text literal, which tells it apart from a bare key path.
        out += json::write_json(value_to_json(*operand.as_literal()));
    }
}

void append_condition(std::string& out, const Condition& condition);

// Puts every member in parentheses, even a single one, so nested AND and OR need no precedence
// rules. Two members a and b joined by " AND " give "(a) AND (b)".
void append_members(std::string& out, const std::vector<Condition>& members,
                    std::string_view joiner, std::string_view when_empty) {
    if (members.empty()) {
        // An empty list gets the value that logic assigns to it: true for AND, false for OR.
        out += when_empty;
        return;
    }
    bool first = true;
    for (const Condition& member : members) {
        if (!first) {
            out += joiner;
        }
        first = false;
        out += '(';
        append_condition(out, member);
        out += ')';
    }
}

// The readers refuse conditions nested deeper than a few dozen levels, so the
// recursion stays shallow.
void append_condition(std::string& out, const Condition& condition) {
    if (const auto* compare = std::get_if<Compare>(&condition.node)) {
        append_operand(out, compare->left);
        out += ' ';
        out += compare_op_text(compare->op);
        out += ' ';
        append_operand(out, compare->right);
    } else if (const auto* all = std::get_if<And>(&condition.node)) {
        append_members(out, all->conditions, " AND ", "true");
    } else {
        // std::get throws if the node holds something other than Or, so a new kind of condition
        // needs a branch before this one.
        append_members(out, std::get<Or>(condition.node).conditions, " OR ", "false");
    }
}

} // namespace

// The core's conversion is the form contexts and traces take everywhere; the
// page gets the same.
json::JsonValue value_to_json(const VelkValue& value) {
    return json::velk_value_to_json(value);
}

json::JsonValue dict_to_json(const Dict& dict) {
    return json::dict_to_json(dict);
}

json::JsonValue schema_to_json(const ValidationSchema& schema) {
    return write_schema_json(schema);
}

std::string condition_text(const Condition& condition) {
    std::string out;
    append_condition(out, condition);
    return out;
}

} // namespace velk::app
