// Conditions of the flow language: a comparison of a key with a literal (or,
// for "in" without a bracket list, of a literal with a key), or an and:/or:
// list of conditions that may nest.
//
// Nesting of and:/or: lists is limited to max_condition_depth levels. The
// limit is checked before a list's text is split, so each level's text is
// scanned once and a deeply nested condition is refused after at most that
// many scans, never by exhausting the stack.

#include "dsl/dsl_text.hpp"
#include "velk/core/condition.hpp"
#include "velk/parser/dsl_parser.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

namespace {

// The deepest nesting of and:/or: lists; the outermost list is level 1.
constexpr std::size_t max_condition_depth = 64;

enum class ListKind { And, Or };

struct ListForm {
    ListKind kind;
    std::string_view list_text; // the rest after "and:" or "or:", trimmed
};

// "and:" or "or:" directly followed by "[", or by one blank and "[".
std::optional<ListForm> list_form(std::string_view text) {
    const auto opens_list = [&](std::string_view word) {
        if (!text.starts_with(word)) {
            return false;
        }
        const std::string_view rest = text.substr(word.size());
        return rest.starts_with("[") || rest.starts_with(" [");
    };
    if (opens_list("and:")) {
        return ListForm{ListKind::And, dsl::ws::trim(text.substr(4))};
    }
    if (opens_list("or:")) {
        return ListForm{ListKind::Or, dsl::ws::trim(text.substr(3))};
    }
    return std::nullopt;
}

// The items between the brackets of a list text: cut at every comma outside
// double quotes and at bracket depth 0, trimmed, empty items dropped.
std::vector<std::string_view> split_list_items(std::string_view inner) {
    std::vector<std::string_view> items;
    const auto keep = [&](std::string_view item) {
        item = dsl::ws::trim(item);
        if (!item.empty()) {
            items.push_back(item);
        }
    };
    bool quoted = false;
    long depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            keep(inner.substr(start, i - start));
            start = i + 1;
        }
    }
    keep(inner.substr(start));
    return items;
}

struct OperatorMatch {
    CompareOp op;
    std::size_t begin; // first byte of the operator
    std::size_t end;   // one past its last byte
};

// The first position outside double quotes where `symbol` stands.
std::optional<std::size_t> find_outside_quotes(std::string_view text, std::string_view symbol) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && text.substr(i).starts_with(symbol)) {
            return i;
        }
    }
    return std::nullopt;
}

// The first "in" outside double quotes with a blank directly before and after.
std::optional<std::size_t> find_in_word(std::string_view text) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && i > 0 && text[i - 1] == ' ' && text.substr(i).starts_with("in ")) {
            return i;
        }
    }
    return std::nullopt;
}

// The operator that splits a comparison: the first of the list that occurs
// anywhere, at its first occurrence.
std::optional<OperatorMatch> find_operator(std::string_view text) {
    struct Symbol {
        std::string_view text;
        CompareOp op;
    };
    static constexpr std::array<Symbol, 6> symbols{{
        {">=", CompareOp::Ge},
        {"<=", CompareOp::Le},
        {"!=", CompareOp::Ne},
        {"==", CompareOp::Eq},
        {">", CompareOp::Gt},
        {"<", CompareOp::Lt},
    }};
    for (const Symbol& symbol : symbols) {
        if (auto at = find_outside_quotes(text, symbol.text)) {
            return OperatorMatch{symbol.op, *at, *at + symbol.text.size()};
        }
    }
    if (auto at = find_in_word(text)) {
        // The operator covers the blank before "in", the word and the blank after.
        return OperatorMatch{CompareOp::In, *at - 1, *at + 3};
    }
    return std::nullopt;
}

// The bracket list on the right of "in": an Array of value literals, cut at
// every comma (quotes and nested brackets do not protect commas).
std::expected<VelkValue, LoadError> parse_in_list(std::string_view text, std::uint64_t index) {
    const std::string_view trimmed = dsl::ws::trim(text);
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') {
        return std::unexpected(LoadError::invalid_value(
            index, "array", fmt::format("'[...]' erwartet, gefunden: '{}'", trimmed)));
    }
    const std::string_view inner = dsl::ws::trim(trimmed.substr(1, trimmed.size() - 2));
    std::vector<VelkValue> items;
    if (inner.empty()) {
        return VelkValue::array();
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = inner.find(',', start);
        const std::string_view piece = inner.substr(
            start, comma == std::string_view::npos ? inner.size() - start : comma - start);
        auto value = parse_value_literal(piece, index);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        items.push_back(std::move(*value));
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return VelkValue::array(Array(std::move(items)));
}

std::expected<Condition, LoadError> parse_comparison(std::string_view text, std::uint64_t index) {
    const auto match = find_operator(text);
    if (!match) {
        return std::unexpected(LoadError::invalid_value(
            index, "condition", fmt::format("ungültige Condition-Syntax: '{}'", text)));
    }
    const std::string_view left = dsl::ws::trim(text.substr(0, match->begin));
    const std::string_view right = dsl::ws::trim(text.substr(match->end));

    if (match->op != CompareOp::In) {
        auto literal = parse_value_literal(right, index);
        if (!literal) {
            return std::unexpected(std::move(literal.error()));
        }
        return Condition{Compare{match->op, Operand::key(std::string(left)),
                                 Operand::literal(std::move(*literal))}};
    }
    if (right.starts_with("[")) {
        auto list = parse_in_list(right, index);
        if (!list) {
            return std::unexpected(std::move(list.error()));
        }
        return Condition{Compare{CompareOp::In, Operand::key(std::string(left)),
                                 Operand::literal(std::move(*list))}};
    }
    auto literal = parse_value_literal(left, index);
    if (!literal) {
        return std::unexpected(std::move(literal.error()));
    }
    return Condition{Compare{CompareOp::In, Operand::literal(std::move(*literal)),
                             Operand::key(std::string(right))}};
}

// `depth` is the number of lists that enclose `text`.
std::expected<Condition, LoadError> parse_condition_at(std::string_view text, std::uint64_t index,
                                                       std::size_t depth) {
    text = dsl::ws::trim(text);
    const auto list = list_form(text);
    if (!list) {
        return parse_comparison(text, index);
    }
    if (depth >= max_condition_depth) {
        return std::unexpected(LoadError::invalid_value(
            index, "condition",
            fmt::format("Condition zu tief verschachtelt (max. {} Ebenen)", max_condition_depth)));
    }
    const std::string_view list_text = list->list_text;
    if (list_text.size() < 2 || list_text.front() != '[' || list_text.back() != ']') {
        return std::unexpected(
            LoadError::invalid_value(index, "condition list", "'[...]' für and:/or: erwartet"));
    }
    std::vector<Condition> conditions;
    for (std::string_view item : split_list_items(list_text.substr(1, list_text.size() - 2))) {
        auto condition = parse_condition_at(item, index, depth + 1);
        if (!condition) {
            return std::unexpected(std::move(condition.error()));
        }
        conditions.push_back(std::move(*condition));
    }
    if (list->kind == ListKind::And) {
        return Condition{And{std::move(conditions)}};
    }
    return Condition{Or{std::move(conditions)}};
}

} // namespace

std::expected<Condition, LoadError> parse_condition(std::string_view text, std::uint64_t index) {
    return parse_condition_at(text, index, 0);
}

} // namespace velk
