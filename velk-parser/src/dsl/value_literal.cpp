// Value literals and quoted texts of the flow language.
//
// A value literal is a quoted text (a Template when it holds "$", else a
// String), a context reference ("$" and a path), or one JSON value read by the
// strict JSON reader, which also bounds the nesting of arrays and objects.

#include "dsl/dsl_text.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/core/json_velk.hpp"
#include "velk/parser/dsl_parser.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

namespace velk {

namespace {

// The text between the first and the last character when both are double
// quotes (and they are two different characters); none otherwise.
std::optional<std::string_view> between_quotes(std::string_view trimmed) {
    if (trimmed.size() < 2 || trimmed.front() != '"' || trimmed.back() != '"') {
        return std::nullopt;
    }
    return trimmed.substr(1, trimmed.size() - 2);
}

} // namespace

std::expected<std::string, LoadError> parse_quoted(std::string_view text, std::uint64_t line_no) {
    const std::string_view trimmed = dsl::ws::trim(text);
    if (auto inner = between_quotes(trimmed)) {
        return std::string(*inner);
    }
    return std::unexpected(LoadError::invalid_value(
        0, "string",
        fmt::format("Zeile {}: '{}' ist kein gültiger String (Anführungszeichen fehlen)", line_no,
                    trimmed)));
}

std::expected<VelkValue, LoadError> parse_value_literal(std::string_view text,
                                                        std::uint64_t index) {
    const std::string_view trimmed = dsl::ws::trim(text);

    if (!trimmed.empty() && trimmed.front() == '"') {
        const auto inner = between_quotes(trimmed);
        if (!inner) {
            return std::unexpected(LoadError::invalid_value(
                index, "value", fmt::format("ungültiger String-Literal: '{}'", trimmed)));
        }
        if (inner->find('$') != std::string_view::npos) {
            return VelkValue::template_text(std::string(*inner));
        }
        return VelkValue::string(std::string(*inner));
    }

    if (trimmed.size() >= 2 && trimmed.front() == '$') {
        return VelkValue::ctx_ref(std::string(trimmed.substr(1)));
    }

    auto json = json::parse_json(trimmed);
    if (!json) {
        return std::unexpected(LoadError::invalid_value(
            index, "value", fmt::format("ungültiger Wert: '{}'", trimmed)));
    }
    return json::json_to_velk_value(*json);
}

} // namespace velk
