#pragma once

// Internals of the flow-language reader: the line list, the file head, and
// the element, block and statement readers that call one another.
//
// Item lists are passed as views, never copied. A reader gets the view that
// begins at the line it reads together with that line's item index; the line
// view[k] has the item index index + k. parse_element hands its statement the
// lines after the element's modifier lines, still numbered from the
// statement's own index (statement_parsers.hpp), so the items after an
// element's modifier lines count as if those lines were not there, once per
// enclosing element.

#include "dsl/statement_parsers.hpp"
#include "velk/core/model.hpp"
#include "velk/core/value.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/load_error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::dsl {

// Bodies may nest this deep below a top-level statement.
inline constexpr std::uint64_t max_block_depth = 64;

// The language version that the refusal of unknown statements names.
inline constexpr std::string_view language_version = "1.4";

// ------------------------------------------------------------------ lines

// The kept lines of `text`: cut at line feeds (a carriage return before one
// dropped), refused at the first tab, cut at comments, trimmed; lines left
// empty are dropped but counted. Views into `text`.
std::expected<std::vector<DslLine>, LoadError> read_lines(std::string_view text);

// --------------------------------------------------------------- file head

// Header, description lines, schema version line and entry block.
struct FlowHead {
    std::string id;
    std::string version;
    std::optional<std::string> description;
    std::vector<std::pair<std::string, VelkValue>> entry;
    std::size_t next = 0; // item index of the first item after the head
};

// Reads the head from the start of `items` (at least one item).
std::expected<FlowHead, LoadError> read_flow_head(std::span<const DslLine> items);

// ------------------------------------------------------- blocks, elements

struct ParsedBlock {
    std::vector<Element> elements;
    std::size_t consumed = 0;
};

using BlockResult = std::expected<ParsedBlock, LoadError>;

// The elements of one nested block: the items from lines[0] (item index
// `first_index`) on that stand exactly at `indent`. `depth` is 1 for the body
// of a top-level statement; above max_block_depth the block is refused.
BlockResult parse_block(std::span<const DslLine> lines, std::uint64_t first_index,
                        std::uint64_t indent, std::uint64_t depth);

// The element whose statement line is lines[0] (item index `index`), with its
// modifier lines (label, description, when, fault) and the lines its
// statement owns. `consumed` counts all of them.
StatementResult parse_element(std::span<const DslLine> lines, std::uint64_t index,
                              std::uint64_t indent, std::uint64_t depth);

// The statement of `head` without the element's modifier lines: dispatch on
// its first word. `following` and `index` as in statement_parsers.hpp.
StatementResult parse_statement(const DslLine& head, std::span<const DslLine> following,
                                std::uint64_t index, std::uint64_t indent, std::uint64_t depth);

// --------------------------------------------------------- statement forms

StatementResult parse_set(const DslLine& head, std::uint64_t index);
StatementResult parse_await(const DslLine& head, std::uint64_t index);

// Statements with a body read with parse_block at indent + 2 and depth + 1.
StatementResult parse_if(const DslLine& head, std::span<const DslLine> following,
                         std::uint64_t index, std::uint64_t indent, std::uint64_t depth);
StatementResult parse_for_each(const DslLine& head, std::span<const DslLine> following,
                               std::uint64_t index, std::uint64_t indent, std::uint64_t depth);
StatementResult parse_group(const DslLine& head, std::span<const DslLine> following,
                            std::uint64_t index, std::uint64_t indent, std::uint64_t depth);

} // namespace velk::dsl
