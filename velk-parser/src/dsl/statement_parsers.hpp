#pragma once

// Statement readers of the flow language, as the statement dispatcher calls
// them.
//
// Every reader gets the statement's own line (`head`), the lines that follow
// it once the element's modifier lines are taken away (`following`), and the
// statement's item index (`index`), which is the LoadError index of every
// error it raises. The line following[k] has the item index index + 1 + k.
// A reader returns the element and the number of lines it consumed, counting
// the head line (1 for one-line statements; 1 + owned lines otherwise).

#include "dsl/dsl_line.hpp"
#include "velk/core/model.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/load_error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace velk::dsl {

struct ParsedStatement {
    Element element;
    std::size_t consumed = 1;
};

using StatementResult = std::expected<ParsedStatement, LoadError>;

// Computed statements.
StatementResult parse_arithmetic(const DslLine& head, std::span<const DslLine> following,
                                 std::uint64_t index);
StatementResult parse_aggregate_list(const DslLine& head, std::span<const DslLine> following,
                                     std::uint64_t index);
StatementResult parse_compose_dict(const DslLine& head, std::span<const DslLine> following,
                                   std::uint64_t index);
StatementResult parse_compose_array(const DslLine& head, std::span<const DslLine> following,
                                    std::uint64_t index);
StatementResult parse_json_get(const DslLine& head, std::span<const DslLine> following,
                               std::uint64_t index);

// Rule blocks.
StatementResult parse_weighted_score(const DslLine& head, std::span<const DslLine> following,
                                     std::uint64_t index);
StatementResult parse_priority_classify(const DslLine& head, std::span<const DslLine> following,
                                        std::uint64_t index);
StatementResult parse_mapping_by_key(const DslLine& head, std::span<const DslLine> following,
                                     std::uint64_t index);
StatementResult parse_rules_to_tags(const DslLine& head, std::span<const DslLine> following,
                                    std::uint64_t index);
StatementResult parse_rules_to_objects(const DslLine& head, std::span<const DslLine> following,
                                       std::uint64_t index);

// Connect statements.
StatementResult parse_connect(const DslLine& head, std::span<const DslLine> following,
                              std::uint64_t index);

} // namespace velk::dsl
