// parse_block: the elements of one nested block, bounded in depth.

#include "dsl/dsl_reader.hpp"

#include <fmt/format.h>

namespace velk::dsl {

BlockResult parse_block(std::span<const DslLine> lines, std::uint64_t first_index,
                        std::uint64_t indent, std::uint64_t depth) {
    // Statement bodies come back here with depth plus 1, so testing before any line is read bounds
    // the recursion.
    if (depth > max_block_depth) {
        // A block may be empty even here, and front() needs a line.
        const std::uint64_t line_no = lines.empty() ? 0 : lines.front().line_no;
        return std::unexpected(LoadError::invalid_value(
            first_index, "nesting",
            fmt::format("Zeile {}: Verschachtelungstiefe > {} — Flow abgelehnt", line_no,
                        max_block_depth)));
    }

    ParsedBlock block;
    // Any other indent, deeper or shallower, ends the block without an error; the caller sees it
    // from consumed.
    while (block.consumed < lines.size() && lines[block.consumed].indent == indent) {
        // The index counts lines, not elements.
        auto parsed = parse_element(lines.subspan(block.consumed), first_index + block.consumed,
                                    indent, depth);
        if (!parsed)
            return std::unexpected(std::move(parsed.error()));
        block.elements.push_back(std::move(parsed->element));
        block.consumed += parsed->consumed;
    }
    return block;
}

} // namespace velk::dsl
