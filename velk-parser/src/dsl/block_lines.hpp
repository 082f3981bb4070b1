#pragma once

// Small text helpers shared by the readers of computed statements and rule
// blocks.

#include "dsl/dsl_line.hpp"
#include "dsl/dsl_text.hpp"
#include "velk/parser/dsl_parser.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace velk::dsl {

// The statement text after its keyword and blank (`prefix_length` bytes),
// trimmed.
inline std::string_view statement_rest(std::string_view text, std::size_t prefix_length) {
    return ws::trim(text.substr(prefix_length < text.size() ? prefix_length : text.size()));
}

// The lines that a statement owns: those directly following it that stand
// exactly two bytes deeper than the statement line; the first line with any
// other indentation ends them.
inline std::span<const DslLine> owned_block_lines(const DslLine& head,
                                                  std::span<const DslLine> following) {
    std::size_t count = 0;
    while (count < following.size() && following[count].indent == head.indent + 2) {
        ++count;
    }
    return following.first(count);
}

} // namespace velk::dsl
