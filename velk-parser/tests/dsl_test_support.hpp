#pragma once

// Helpers shared by the tests of the flow-language statement readers: item
// lists written as (indentation, text) pairs, and one-line descriptions of
// conditions and operands that tables can compare.

#include "dsl/dsl_line.hpp"
#include "velk/core/condition.hpp"
#include "velk/core/value.hpp"
#include "velk/parser/dsl_parser.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::test {

struct LineText {
    std::uint64_t indent;
    std::string_view text;
};

// Items numbered as physical lines first_line_no, first_line_no + 1, ...
inline std::vector<DslLine> make_lines(std::initializer_list<LineText> texts,
                                       std::uint64_t first_line_no = 1) {
    std::vector<DslLine> lines;
    std::uint64_t line_no = first_line_no;
    for (const LineText& line : texts) {
        lines.push_back(DslLine{line.text, line_no++, line.indent});
    }
    return lines;
}

// key(path) for a key operand, the diagnostic text for a literal.
inline std::string describe(const Operand& operand) {
    if (const Operand::Key* key = operand.as_key()) {
        return "key(" + key->path + ")";
    }
    return diagnostic_text(*operand.as_literal());
}

// "key(a) == Int(1)", "and[...; ...]", "or[...]".
inline std::string describe(const Condition& condition) {
    if (const auto* compare = std::get_if<Compare>(&condition.node)) {
        return describe(compare->left) + " " + std::string(compare_op_text(compare->op)) + " " +
               describe(compare->right);
    }
    const bool is_and = std::holds_alternative<And>(condition.node);
    const auto& items =
        is_and ? std::get<And>(condition.node).conditions : std::get<Or>(condition.node).conditions;
    std::string text = is_and ? "and[" : "or[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += "; ";
        }
        text += describe(items[i]);
    }
    return text + "]";
}

} // namespace velk::test
