// The computed statements of the flow language: arithmetic, aggregate-list,
// compose-dict, compose-array and json_get. Each builds its builtin step and
// records the statement's parts as the element's dsl_form (json_get's
// constructor records its own).

#include "dsl/block_lines.hpp"
#include "dsl/statement_parsers.hpp"
#include "velk/base/text/text.hpp"
#include "velk/core/condition.hpp"
#include "velk/core/steps/aggregate_steps.hpp"
#include "velk/core/steps/dict_steps.hpp"
#include "velk/core/steps/json_get_step.hpp"
#include "velk/core/steps/numeric_steps.hpp"

#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::dsl {

namespace {

// The blanks are part of the separator, so "a->b" is not split. As the statement's rest is trimmed
// before the search, a line that ends in "->" without a target counts as having no arrow.
constexpr std::string_view arrow = " -> ";

std::unexpected<LoadError> missing(std::uint64_t index, std::string_view keyword,
                                   std::string_view field) {
    return std::unexpected(
        LoadError::missing_field(index, std::string(keyword), std::string(field)));
}

std::optional<ArithOp> arith_op(std::string_view word) {
    if (word == "add")
        return ArithOp::Add;
    if (word == "sub")
        return ArithOp::Sub;
    if (word == "mul")
        return ArithOp::Mul;
    if (word == "div")
        return ArithOp::Div;
    return std::nullopt;
}

// The match is exact and case-sensitive. An operation added here also needs a case in the switch
// of parse_aggregate_list, which otherwise leaves the element default-constructed.
std::optional<AggregateOp> aggregate_op(std::string_view word) {
    if (word == "sum")
        return AggregateOp::Sum;
    if (word == "count")
        return AggregateOp::Count;
    if (word == "min")
        return AggregateOp::Min;
    if (word == "max")
        return AggregateOp::Max;
    return std::nullopt;
}

// An arithmetic operand: texts that look like a literal (a quote, a bracket
// or brace, true/false/null, a sign or a digit first) are value literals,
// every other text is a key path taken as written; the empty text is the
// empty key.
std::expected<Operand, LoadError> read_operand(std::string_view text, std::uint64_t index) {
    // This test has to come first, since front() on an empty view is undefined.
    if (text.empty()) {
        return Operand::key(std::string());
    }
    const char first = text.front();
    // The three words are compared whole, so "trueish" is still a key. The first character alone
    // decides for the others: "2nd" goes to the literal reader, and an error from there is final,
    // with no second try as a key. The cast is needed because isdigit is undefined for negative
    // char values.
    const bool literal = first == '"' || first == '[' || first == '{' || first == '-' ||
                         std::isdigit(static_cast<unsigned char>(first)) != 0 || text == "true" ||
                         text == "false" || text == "null";
    if (!literal) {
        return Operand::key(std::string(text));
    }
    auto value = parse_value_literal(text, index);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return Operand::literal(std::move(*value));
}

// The words of a text separated by runs of white space.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    // npos means that the scan stands outside a word. For "k  a" the word starts at 0 and is
    // stored at the first blank, the second blank changes nothing, and "a" starts at 3.
    std::size_t word_start = std::string_view::npos;
    while (pos < text.size()) {
        // Stepping by whole scalars lets white space of several bytes separate words too. Bytes
        // that do not decode count as part of a word.
        const DecodedScalar scalar = decode_scalar(text, pos);
        const bool blank = scalar.valid && is_white_space(scalar.scalar);
        if (blank && word_start != std::string_view::npos) {
            words.emplace_back(text.substr(word_start, pos - word_start));
            word_start = std::string_view::npos;
        } else if (!blank && word_start == std::string_view::npos) {
            word_start = pos;
        }
        pos += scalar.length;
    }
    // The loop stores a word when it meets the blank after it, so a word that reaches the end of
    // the text is still open here.
    if (word_start != std::string_view::npos) {
        words.emplace_back(text.substr(word_start));
    }
    return words;
}

} // namespace

// Takes "arithmetic a mul 2 -> b" apart from the outside in: the arrow splits off the target "b",
// then the first two blanks of "a mul 2", at 1 and 5, enclose the operator. Blanks are thus
// possible in the right operand but not in the left one. The statement owns no further lines.
StatementResult parse_arithmetic(const DslLine& head, std::span<const DslLine> /*following*/,
                                 std::uint64_t index) {
    constexpr std::string_view keyword = "arithmetic";
    const std::string_view rest = statement_rest(head.text, keyword.size() + 1);
    const std::size_t at = rest.find(arrow);
    if (at == std::string_view::npos) {
        return missing(index, keyword, "->");
    }
    std::string target(ws::trim(rest.substr(at + arrow.size())));

    // Left operand, operator and right operand (the rest, blanks included).
    const std::string_view operands = ws::trim(rest.substr(0, at));
    const std::size_t first_blank = operands.find(' ');
    // A missing first blank is passed on as npos, so the single test below covers both missing
    // blanks.
    const std::size_t second_blank =
        first_blank == std::string_view::npos ? first_blank : operands.find(' ', first_blank + 1);
    if (second_blank == std::string_view::npos) {
        return missing(index, keyword, "operands");
    }
    const std::string_view left_text = operands.substr(0, first_blank);
    const std::string_view op_text =
        operands.substr(first_blank + 1, second_blank - first_blank - 1);
    const std::string_view right_text = operands.substr(second_blank + 1);

    // The operator is checked before the operands are read, so on a line with several mistakes the
    // unknown operator is the one reported, then the left operand, then the right.
    const auto op = arith_op(op_text);
    if (!op) {
        return std::unexpected(LoadError::invalid_value(
            index, "op", fmt::format("unbekannte arithmetic op '{}'", op_text)));
    }
    auto left = read_operand(left_text, index);
    if (!left) {
        return std::unexpected(std::move(left.error()));
    }
    auto right = read_operand(right_text, index);
    if (!right) {
        return std::unexpected(std::move(right.error()));
    }

    // The form copies the target and both operands, and must do so before the constructor call
    // below moves them away.
    step_form::Arithmetic form{target, *left, *right, *op};
    Element element =
        new_arithmetic_step(*op, std::move(*left), std::move(*right), std::move(target));
    element.dsl_form = DslStepForm{std::move(form)};
    return ParsedStatement{std::move(element), 1};
}

// Reads the part before the arrow from its end: in "order items sum" the last blank, at 11, leaves
// the source "order items" and the operation "sum".
StatementResult parse_aggregate_list(const DslLine& head, std::span<const DslLine> /*following*/,
                                     std::uint64_t index) {
    constexpr std::string_view keyword = "aggregate-list";
    const std::string_view rest = statement_rest(head.text, keyword.size() + 1);
    const std::size_t at = rest.find(arrow);
    if (at == std::string_view::npos) {
        return missing(index, keyword, "->");
    }
    std::string target(ws::trim(rest.substr(at + arrow.size())));

    // The source key may hold blanks: the operation is the last word.
    const std::string_view before = ws::trim(rest.substr(0, at));
    const std::size_t last_blank = before.rfind(' ');
    // A single word before the arrow is taken as the source, so the operation is reported missing
    // even when that word is "sum".
    if (last_blank == std::string_view::npos) {
        return missing(index, keyword, "op");
    }
    std::string source(ws::trim(before.substr(0, last_blank)));
    const std::string_view op_text = ws::trim(before.substr(last_blank + 1));
    const auto op = aggregate_op(op_text);
    if (!op) {
        return std::unexpected(LoadError::invalid_value(
            index, "op",
            fmt::format("unbekannte aggregate-list op '{}' (erwartet: sum|count|min|max)",
                        op_text)));
    }

    // Built before the switch because each case moves source and target into its constructor.
    step_form::AggregateList form{*op, source, target};
    Element element;
    switch (*op) {
    case AggregateOp::Sum:
        element = new_aggregate_sum_step(std::move(source), std::move(target));
        break;
    case AggregateOp::Count:
        element = new_aggregate_count_step(std::move(source), std::move(target));
        break;
    // Both share one constructor; the flag is true for the maximum and false for the minimum.
    case AggregateOp::Min:
    case AggregateOp::Max:
        element = new_aggregate_minmax_step(std::move(source), std::move(target),
                                            *op == AggregateOp::Max);
        break;
    }
    element.dsl_form = DslStepForm{std::move(form)};
    return ParsedStatement{std::move(element), 1};
}

// Reads a head line and the mapping lines it owns. "compose-dict user:" followed by "name as n"
// and "age as a", each two bytes deeper, gives two pairs and a length of 3 lines. Without such
// lines the mapping is empty and the length is 1.
StatementResult parse_compose_dict(const DslLine& head, std::span<const DslLine> following,
                                   std::uint64_t index) {
    constexpr std::string_view keyword = "compose-dict";
    const std::string_view rest = statement_rest(head.text, keyword.size() + 1);
    // Only the final colon is cut off, so a target may contain others: "a:b:" gives "a:b".
    if (!rest.ends_with(':')) {
        return std::unexpected(LoadError::invalid_value(
            index, "compose-dict",
            fmt::format("Zeile {}: 'compose-dict <targetKey>:' erwartet", head.line_no)));
    }
    std::string target(ws::trim(rest.substr(0, rest.size() - 1)));

    const std::span<const DslLine> lines = owned_block_lines(head, following);
    std::vector<ComposeDictPair> pairs;
    pairs.reserve(lines.size());
    for (const DslLine& line : lines) {
        constexpr std::string_view as = " as ";
        // The first " as " splits the line, so "x as y as z" maps "x" to "y as z". Every owned
        // line must be a mapping: the first one that is not fails the whole statement, and the
        // message carries that line's number instead of the head's.
        const std::size_t at = line.text.find(as);
        if (at == std::string_view::npos) {
            return std::unexpected(LoadError::invalid_value(
                index, "compose-dict mapping",
                fmt::format("Zeile {}: '<fromKey> as <asKey>' erwartet", line.line_no)));
        }
        pairs.emplace_back(std::string(ws::trim(line.text.substr(0, at))),
                           std::string(ws::trim(line.text.substr(at + as.size()))));
    }

    // The form takes its copies of the target and the pairs here, before both are moved into the
    // constructor.
    step_form::ComposeDict form;
    form.target = target;
    form.fields.reserve(pairs.size());
    for (const auto& [from, name] : pairs) {
        form.fields.push_back(step_form::ComposeDict::Field{from, name});
    }
    Element element = new_compose_dict_step(std::move(target), std::move(pairs));
    element.dsl_form = DslStepForm{std::move(form)};
    // The count must cover the head and exactly the lines read as mappings, so that the caller can
    // go on behind the block.
    return ParsedStatement{std::move(element), 1 + lines.size()};
}

// The first word is the target and the others are the keys in their written order, duplicates
// kept: "compose-array list a b" gives "list" with "a" and "b".
StatementResult parse_compose_array(const DslLine& head, std::span<const DslLine> /*following*/,
                                    std::uint64_t index) {
    constexpr std::string_view keyword = "compose-array";
    std::vector<std::string> words = split_words(statement_rest(head.text, keyword.size() + 1));
    if (words.empty()) {
        return missing(index, keyword, "targetKey");
    }
    std::string target = std::move(words.front());
    // The check for an empty list above makes begin() + 1 valid. A target alone gives an empty key
    // list, which is accepted.
    std::vector<std::string> keys(std::make_move_iterator(words.begin() + 1),
                                  std::make_move_iterator(words.end()));

    // Copies the keys first, since the next statement moves them.
    step_form::ComposeArray form{target, keys};
    Element element = new_compose_array_step(target, std::move(keys));
    element.dsl_form = DslStepForm{std::move(form)};
    return ParsedStatement{std::move(element), 1};
}

// Reads from left to right: source up to the first blank, quoted path, arrow, target. The arrow is
// looked for behind the closing quote, so a path may contain one: in json_get $body "a -> b" -> x
// the path is "a -> b" and the target "x".
StatementResult parse_json_get(const DslLine& head, std::span<const DslLine> /*following*/,
                               std::uint64_t index) {
    constexpr std::string_view keyword = "json_get";
    const std::string_view rest = statement_rest(head.text, keyword.size() + 1);
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) {
        return missing(index, keyword, "path");
    }
    std::string_view source = rest.substr(0, blank);
    // Drops all leading dollar signs, so "$body" and "body" name the same source key.
    while (source.starts_with('$')) {
        source.remove_prefix(1);
    }

    const std::string_view quoted = ws::trim(rest.substr(blank));
    if (!quoted.starts_with('"')) {
        return std::unexpected(LoadError::invalid_value(
            index, "path",
            fmt::format("Zeile {}: path muss in Anführungszeichen stehen", head.line_no)));
    }
    // The search starts at 1 to pass over the opening quote. The next quote ends the path, as
    // there is no escape; for "" it stands at 1 and the path is empty.
    const std::size_t close = quoted.find('"', 1);
    if (close == std::string_view::npos) {
        return std::unexpected(LoadError::invalid_value(
            index, "path",
            fmt::format("Zeile {}: nicht geschlossenes Anführungszeichen", head.line_no)));
    }
    const std::string_view path = quoted.substr(1, close - 1);

    const std::string_view after = ws::trim(quoted.substr(close + 1));
    // Tests for the bare "->" and not for the arrow constant, because trimming has removed the
    // blank that the constant begins with. An arrow directly after the closing quote is therefore
    // accepted as well.
    if (!after.starts_with("->")) {
        return missing(index, keyword, "->");
    }
    const std::string_view target = ws::trim(after.substr(2));

    Element element =
        new_json_get_step(std::string(source), std::string(path), std::string(target));
    return ParsedStatement{std::move(element), 1};
}

} // namespace velk::dsl
