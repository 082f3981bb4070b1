// The set statement: "set <key> = <value>", "set <key> += <value>" and the
// reference form "set <key> ref "<uri>" ["<label>"]".

#include "dsl/dsl_reader.hpp"
#include "dsl/dsl_text.hpp"

namespace velk::dsl {

namespace {

// A leading quoted text without quotes inside: its content and the rest
// after the closing quote; none without both quotes.
std::optional<std::pair<std::string_view, std::string_view>> leading_quoted(std::string_view text) {
    if (!text.starts_with('"'))
        return std::nullopt;
    const std::size_t closing = text.find('"', 1);
    if (closing == std::string_view::npos)
        return std::nullopt;
    return std::pair{text.substr(1, closing - 1), text.substr(closing + 1)};
}

// The reference form, or none when `rest` does not have it.
std::optional<Element> reference_form(std::string_view rest) {
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    const std::string_view after_key = ws::trim_start(rest.substr(blank + 1));
    if (!after_key.starts_with("ref "))
        return std::nullopt;
    const auto uri = leading_quoted(ws::trim_start(after_key.substr(4)));
    if (!uri)
        return std::nullopt;

    VelkRef reference{std::string(uri->first), std::nullopt};
    const std::string_view tail = ws::trim(uri->second);
    if (!tail.empty()) {
        const auto label = leading_quoted(tail);
        if (!label || !ws::trim(label->second).empty())
            return std::nullopt;
        reference.label = std::string(label->first);
    }
    std::string key(rest.substr(0, blank));
    std::string id = "builtin.set." + key;
    return new_element(std::move(id),
                       kind::Set{std::move(key), VelkValue::ref(std::move(reference)), false});
}

} // namespace

StatementResult parse_set(const DslLine& head, std::uint64_t index) {
    const std::string_view rest = ws::trim(head.text.substr(4));
    if (std::optional<Element> element = reference_form(rest))
        return ParsedStatement{std::move(*element), 1};

    bool append = true;
    std::size_t separator = rest.find(" += ");
    std::size_t separator_length = 4;
    if (separator == std::string_view::npos) {
        append = false;
        separator = rest.find(" = ");
        separator_length = 3;
    }
    if (separator == std::string_view::npos)
        return std::unexpected(LoadError::missing_field(index, "set", "= or +="));

    auto value = parse_value_literal(ws::trim(rest.substr(separator + separator_length)), index);
    if (!value)
        return std::unexpected(std::move(value.error()));
    std::string key(rest.substr(0, separator));
    std::string id = "builtin.set." + key;
    return ParsedStatement{
        new_element(std::move(id), kind::Set{std::move(key), std::move(*value), append}), 1};
}

} // namespace velk::dsl
