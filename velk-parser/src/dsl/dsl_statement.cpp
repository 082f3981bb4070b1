// parse_statement: dispatch on the statement's first word.
//
// Builtin kinds without a statement form (let, default, math-round, ...,
// switch, validate, repeat, type-cast) and every other word fall through to
// the same refusal, naming the statement's first word.

#include "dsl/dsl_reader.hpp"
#include "dsl/dsl_text.hpp"

#include <fmt/format.h>

#include <array>

namespace velk::dsl {

namespace {

using LineReader = StatementResult (*)(const DslLine&, std::span<const DslLine>, std::uint64_t);

struct LineForm {
    std::string_view prefix;
    LineReader read;
};

// Statements read by the computed-statement, rule-block and connect readers.
constexpr std::array<LineForm, 11> line_forms{{
    {"aggregate-list ", parse_aggregate_list},
    {"arithmetic ", parse_arithmetic},
    {"weighted-score ", parse_weighted_score},
    {"priority-classify ", parse_priority_classify},
    {"mapping-by-key ", parse_mapping_by_key},
    {"rules-to-tags ", parse_rules_to_tags},
    {"rules-to-objects ", parse_rules_to_objects},
    {"compose-dict ", parse_compose_dict},
    {"compose-array ", parse_compose_array},
    {"json_get ", parse_json_get},
    {"connect ", parse_connect},
}};

LoadError not_implemented(std::string_view text, std::uint64_t index) {
    return LoadError::invalid_value(index, "kind",
                                    fmt::format("'{}' nicht in DSL v{}; nicht implementiert",
                                                text.substr(0, ws::first_space(text)),
                                                language_version));
}

} // namespace

StatementResult parse_statement(const DslLine& head, std::span<const DslLine> following,
                                std::uint64_t index, std::uint64_t indent, std::uint64_t depth) {
    const std::string_view text = head.text;
    if (text.starts_with("set "))
        return parse_set(head, index);
    if (text.starts_with("await "))
        return parse_await(head, index);
    if (text.starts_with("if "))
        return parse_if(head, following, index, indent, depth);
    if (text.starts_with("for-each "))
        return parse_for_each(head, following, index, indent, depth);
    if (text.starts_with("group"))
        return parse_group(head, following, index, indent, depth);
    for (const LineForm& form : line_forms) {
        if (text.starts_with(form.prefix))
            return form.read(head, following, index);
    }
    return std::unexpected(not_implemented(text, index));
}

} // namespace velk::dsl
