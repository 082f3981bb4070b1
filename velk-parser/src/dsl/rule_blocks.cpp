// The rule blocks of the flow language: rules-to-tags, rules-to-objects,
// weighted-score, priority-classify and mapping-by-key. A header line names
// the target (and more), the rule lines below it stand two bytes deeper. Each
// block builds its builtin step and records its parts as the dsl_form.
//
// Errors carry the header line's item index; messages name the line concerned.

#include "dsl/block_lines.hpp"
#include "dsl/dsl_text.hpp"
#include "dsl/statement_parsers.hpp"
#include "velk/base/text/number_parse.hpp"
#include "velk/core/steps/aggregate_steps.hpp"
#include "velk/core/steps/rule_step_forms.hpp"
#include "velk/core/steps/rule_steps.hpp"
#include "velk/core/steps/step_rules.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::dsl {

namespace {

// The blanks on both sides belong to the word, so an "if" inside a longer word such as "notify"
// never cuts a rule line.
constexpr std::string_view if_word = " if ";

// Returns the bare unexpected, not an expected, so the same helper serves header_text and the
// block readers although their value types differ.
std::unexpected<LoadError> invalid(std::uint64_t index, std::string_view field,
                                   std::string message) {
    return std::unexpected(LoadError::invalid_value(index, std::string(field), std::move(message)));
}

// The header text after the keyword, trimmed, with its final colon dropped;
// a header that does not end with a colon fails with `message` (its "{}"
// filled with the header's line number).
std::expected<std::string_view, LoadError>
header_text(const DslLine& head, std::string_view keyword, std::uint64_t index,
            fmt::format_string<const std::uint64_t&> message) {
    // Skips the keyword and the one character after it: 13 + 1 = 14 bytes for "rules-to-tags".
    const std::string_view rest = statement_rest(head.text, keyword.size() + 1);
    if (!rest.ends_with(':')) {
        // The line number is the only argument of every header message, which is why the format
        // string type names exactly one std::uint64_t reference. A message with a second
        // placeholder would not compile.
        return invalid(index, keyword, fmt::format(message, head.line_no));
    }
    // The result is a view and owns nothing, so the readers copy the parts they keep into the
    // strings of their form.
    return rest.substr(0, rest.size() - 1);
}

// A rule line cut at " if " into the trimmed texts before and after it.
struct RuleParts {
    std::string_view before;
    std::string_view after;
};

// Finds the first " if " or, with `last`, the last one. For "\"vip\" if score > 10" the cut is at
// byte 5, giving "\"vip\"" and "score > 10". The choice decides which side may itself contain " if
// ": the condition when cutting at the first, the leading value when cutting at the last. No match
// gives nullopt, and the caller words the error.
std::optional<RuleParts> split_at_if(std::string_view text, bool last) {
    const std::size_t at = last ? text.rfind(if_word) : text.find(if_word);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return RuleParts{ws::trim(text.substr(0, at)), ws::trim(text.substr(at + if_word.size()))};
}

// A priority: decimal digits with an optional leading "+", at most 2^32 - 1.
std::optional<std::uint32_t> parse_priority(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // Tested after the sign is removed, so a lone "+" is refused just like an empty text.
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // The limit is tested after every digit. The value before this step is at most 2^32 - 1,
        // so ten times that plus a digit stays far inside 64 bits and cannot wrap, however long
        // the input is. "4294967295" passes, "4294967296" gives nullopt, and leading zeros do no
        // harm: "007" is 7.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

// Sets the pattern for the other blocks: read the header, take the owned lines, turn each into one
// rule of the form in line order, then build the element from the form. The first bad line ends
// the whole block with its error, and no partial element is returned.
StatementResult parse_rules_to_tags(const DslLine& head, std::span<const DslLine> following,
                                    std::uint64_t index) {
    auto target = header_text(head, "rules-to-tags", index,
                              "Zeile {}: 'rules-to-tags <targetKey>:' erwartet");
    if (!target) {
        // The error is wrapped anew because the header result and the statement result are
        // expected types with different values.
        return std::unexpected(std::move(target.error()));
    }
    const std::span<const DslLine> lines = owned_block_lines(head, following);
    step_form::RulesToTags form{std::string(*target), {}};
    for (const DslLine& line : lines) {
        const auto parts = split_at_if(line.text, false);
        if (!parts) {
            return invalid(
                index, "rules-to-tags rule",
                fmt::format("Zeile {}: '\"<tag>\" if <condition>' erwartet", line.line_no));
        }
        // The tag is read before the condition, so a line that is wrong in both reports the tag.
        auto tag = parse_quoted(parts->before, line.line_no);
        if (!tag) {
            return std::unexpected(std::move(tag.error()));
        }
        auto condition = parse_condition(parts->after, index);
        if (!condition) {
            return std::unexpected(std::move(condition.error()));
        }
        // The line has the tag first, but the rule takes the condition first.
        form.rules.push_back({std::move(*condition), std::move(*tag)});
    }

    Element element = rules_to_tags_element(std::move(form));
    // The header counts as one consumed line, so a block with three rule lines reports 4. The
    // count must match the owned lines, or the caller would go on at the wrong line.
    return ParsedStatement{std::move(element), 1 + lines.size()};
}

// Same course as the tags block, but the left side is any value literal instead of a quoted text,
// and the cut is at the other end of the line.
StatementResult parse_rules_to_objects(const DslLine& head, std::span<const DslLine> following,
                                       std::uint64_t index) {
    auto target = header_text(head, "rules-to-objects", index,
                              "Zeile {}: 'rules-to-objects <targetKey>:' erwartet");
    if (!target) {
        return std::unexpected(std::move(target.error()));
    }
    const std::span<const DslLine> lines = owned_block_lines(head, following);
    step_form::RulesToObjects form{std::string(*target), {}};
    for (const DslLine& line : lines) {
        // The last " if ", so that a quoted text in the value may hold one.
        const auto parts = split_at_if(line.text, true);
        if (!parts) {
            return invalid(
                index, "rules-to-objects rule",
                fmt::format("Zeile {}: '<object> if <condition>' erwartet", line.line_no));
        }
        // Takes the item index rather than the line number, unlike parse_quoted, so the message
        // for a bad value quotes the text but names no line.
        auto object = parse_value_literal(parts->before, index);
        if (!object) {
            return std::unexpected(std::move(object.error()));
        }
        auto condition = parse_condition(parts->after, index);
        if (!condition) {
            return std::unexpected(std::move(condition.error()));
        }
        form.rules.push_back({std::move(*condition), std::move(*object)});
    }

    Element element = rules_to_objects_element(std::move(form));
    return ParsedStatement{std::move(element), 1 + lines.size()};
}

StatementResult parse_weighted_score(const DslLine& head, std::span<const DslLine> following,
                                     std::uint64_t index) {
    auto target = header_text(head, "weighted-score", index,
                              "Zeile {}: 'weighted-score <targetKey>:' erwartet");
    if (!target) {
        return std::unexpected(std::move(target.error()));
    }
    const std::span<const DslLine> lines = owned_block_lines(head, following);
    step_form::WeightedScore form{std::string(*target), {}};
    for (const DslLine& line : lines) {
        const auto parts = split_at_if(line.text, false);
        if (!parts) {
            return invalid(
                index, "weighted-score rule",
                fmt::format("Zeile {}: '<weight> if <condition>' erwartet", line.line_no));
        }
        // The weight is the whole trimmed text before " if ", so anything besides the number there
        // has to be part of what parse_decimal_float accepts.
        const auto weight = parse_decimal_float(parts->before);
        if (!weight) {
            return invalid(index, "weight",
                           fmt::format("Zeile {}: '{}' ist kein gültiger Zahlenwert", line.line_no,
                                       parts->before));
        }
        auto condition = parse_condition(parts->after, index);
        if (!condition) {
            return std::unexpected(std::move(condition.error()));
        }
        form.items.push_back({std::move(*condition), *weight});
    }

    Element element = weighted_score_element(std::move(form));
    return ParsedStatement{std::move(element), 1 + lines.size()};
}

StatementResult parse_priority_classify(const DslLine& head, std::span<const DslLine> following,
                                        std::uint64_t index) {
    constexpr std::string_view keyword = "priority-classify";
    auto header =
        header_text(head, keyword, index,
                    "Zeile {}: 'priority-classify <targetKey> fallback \"<label>\":' erwartet");
    if (!header) {
        return std::unexpected(std::move(header.error()));
    }
    constexpr std::string_view fallback_word = " fallback ";
    // For the header text `level fallback "low"` the word is found at byte 5, so the key is
    // "level" and the label starts at byte 15. Taking the first match lets the label contain the
    // word again.
    const std::size_t at = header->find(fallback_word);
    if (at == std::string_view::npos) {
        return std::unexpected(LoadError::missing_field(index, std::string(keyword), "fallback"));
    }
    // header_text has already dropped the colon, so the closing quote is the last character here,
    // as parse_quoted demands.
    auto fallback = parse_quoted(header->substr(at + fallback_word.size()), head.line_no);
    if (!fallback) {
        return std::unexpected(std::move(fallback.error()));
    }
    step_form::PriorityClassify form{
        std::string(ws::trim(header->substr(0, at))), std::move(*fallback), {}};

    const std::span<const DslLine> lines = owned_block_lines(head, following);
    for (const DslLine& line : lines) {
        const auto parts = split_at_if(line.text, false);
        if (!parts) {
            return invalid(
                index, "priority-classify rule",
                fmt::format("Zeile {}: 'priority <n> \"<label>\" if <condition>' erwartet",
                            line.line_no));
        }
        // "priority", the number and the label (the rest, blanks included).
        const std::string_view text = parts->before;
        // Only the space character separates these parts, and exactly one is expected before the
        // number. In `priority 10 "VIP client"` the blanks are at 8 and 11, the number is "10" and
        // the label starts at 12. With two blanks after "priority" the number comes out empty and
        // parse_priority refuses it.
        const std::size_t first_blank = text.find(' ');
        // A missing first blank is passed on as npos, so the one test below covers both cases and
        // the substr calls after it get valid positions.
        const std::size_t second_blank =
            first_blank == std::string_view::npos ? first_blank : text.find(' ', first_blank + 1);
        if (second_blank == std::string_view::npos || text.substr(0, first_blank) != "priority") {
            return invalid(
                index, "priority-classify rule",
                fmt::format("Zeile {}: 'priority <n> \"<label>\"' erwartet", line.line_no));
        }
        const std::string_view number =
            text.substr(first_blank + 1, second_blank - first_blank - 1);
        const auto priority = parse_priority(number);
        if (!priority) {
            return invalid(index, "priority",
                           fmt::format("Zeile {}: '{}' ist keine gültige Prioritätszahl",
                                       line.line_no, number));
        }
        auto label = parse_quoted(text.substr(second_blank + 1), line.line_no);
        if (!label) {
            return std::unexpected(std::move(label.error()));
        }
        auto condition = parse_condition(parts->after, index);
        if (!condition) {
            return std::unexpected(std::move(condition.error()));
        }
        form.rules.push_back({std::move(*condition), *priority, std::move(*label)});
    }

    Element element = priority_classify_element(std::move(form));
    return ParsedStatement{std::move(element), 1 + lines.size()};
}

// Reads two kinds of lines, pairs and the fallback, in any order. The fallback stays nullopt when
// no line gives one.
StatementResult parse_mapping_by_key(const DslLine& head, std::span<const DslLine> following,
                                     std::uint64_t index) {
    constexpr std::string_view keyword = "mapping-by-key";
    auto header = header_text(head, keyword, index,
                              "Zeile {}: 'mapping-by-key <sourceKey> -> <targetKey>:' erwartet");
    if (!header) {
        return std::unexpected(std::move(header.error()));
    }
    constexpr std::string_view arrow = " -> ";
    const std::size_t at = header->find(arrow);
    if (at == std::string_view::npos) {
        return std::unexpected(LoadError::missing_field(index, std::string(keyword), "->"));
    }
    // For "country -> region" the arrow is at byte 7, the source is "country" and the target
    // starts at byte 11.
    step_form::MappingByKey form{std::string(ws::trim(header->substr(0, at))),
                                 std::string(ws::trim(header->substr(at + arrow.size()))),
                                 {},
                                 std::nullopt};

    const std::span<const DslLine> lines = owned_block_lines(head, following);
    for (const DslLine& line : lines) {
        constexpr std::string_view fallback_prefix = "fallback:";
        // Tested before the pair syntax, since "fallback: 0" also contains ": ". A mapping key is
        // quoted and so starts with a quote character, which keeps a key named "fallback" apart
        // from this line.
        if (line.text.starts_with(fallback_prefix)) {
            auto fallback = parse_value_literal(line.text.substr(fallback_prefix.size()), index);
            if (!fallback) {
                return std::unexpected(std::move(fallback.error()));
            }
            // A later fallback line replaces an earlier one.
            form.fallback = std::move(*fallback);
            continue;
        }
        constexpr std::string_view separator = ": ";
        // The first ": " ends the key, so the value may contain more of them, as in `"DE":
        // {"zone": 1}`, where the cut is at byte 4.
        const std::size_t colon = line.text.find(separator);
        if (colon == std::string_view::npos) {
            return invalid(index, "mapping",
                           fmt::format("Zeile {}: '\"<key>\": <value>' erwartet", line.line_no));
        }
        auto key = parse_quoted(line.text.substr(0, colon), line.line_no);
        if (!key) {
            return std::unexpected(std::move(key.error()));
        }
        auto value = parse_value_literal(line.text.substr(colon + separator.size()), index);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        // A repeated key is no error: the value of the last line with that key wins.
        form.mappings.insert_or_assign(std::move(*key), std::move(*value));
    }

    // The fields are passed without a move because the form is still needed whole for dsl_form.
    // Moving the form before this call would leave the step with emptied fields.
    Element element =
        new_mapping_by_key_step(form.source, form.target, form.mappings, form.fallback);
    element.dsl_form = DslStepForm{std::move(form)};
    return ParsedStatement{std::move(element), 1 + lines.size()};
}

} // namespace velk::dsl
