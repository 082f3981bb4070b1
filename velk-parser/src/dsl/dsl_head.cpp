// The fixed head of a flow-language file: the header line "flow <id>
// <version>", description lines, the schema version line and the entry block.
// Errors found here carry the index 0.

#include "dsl/dsl_reader.hpp"
#include "dsl/dsl_text.hpp"

#include <fmt/format.h>

namespace velk::dsl {

namespace {

constexpr std::string_view description_prefix = "description:";
// The blanks are part of the separator, so "a=1" is not an entry line.
constexpr std::string_view entry_separator = " = ";

LoadError head_error(std::string field, std::string message) {
    return LoadError::invalid_value(0, std::move(field), std::move(message));
}

std::expected<void, LoadError> read_header(const DslLine& line, FlowHead& head) {
    if (!line.text.starts_with("flow "))
        return std::unexpected(head_error(
            "flow", fmt::format("Zeile {}: 'flow <id> <version>' erwartet, gefunden: '{}'",
                                line.line_no, line.text)));
    // With "flow order  2.0" the rest is "order  2.0"; the first blank ends the id "order", and
    // trimming what follows gives "2.0".
    const std::string_view rest = ws::trim(line.text.substr(5));
    const std::size_t blank = rest.find(' ');
    // Because rest is trimmed, a blank found in it has text on both sides, so neither id nor
    // version ends up empty.
    if (blank == std::string_view::npos)
        return std::unexpected(head_error(
            "flow", fmt::format("Zeile {}: 'flow <id> <version>' — Version fehlt", line.line_no)));
    head.id = std::string(rest.substr(0, blank));
    // Everything after the first blank counts as version, inner blanks included: "flow a 1 beta"
    // gives "1 beta".
    head.version = std::string(ws::trim(rest.substr(blank + 1)));
    return {};
}

// A line_no of 0 means that the items ended before a schema version line was found.
LoadError schema_version_error(std::uint64_t line_no) {
    return head_error("schemaVersion",
                      fmt::format("'schemaVersion 1' erwartet (Zeile {})", line_no));
}

// Description lines at indent 2, then the schema version line. Returns the
// item index after the schema version line.
std::expected<std::size_t, LoadError> read_description_and_schema(std::span<const DslLine> items,
                                                                  FlowHead& head) {
    // Item 0 is the header, which read_header has already taken.
    std::size_t at = 1;
    for (; at < items.size() && items[at].indent == 2; ++at) {
        const DslLine& line = items[at];
        // A line at indent 2 that is shorter than the 12-byte prefix can be neither a description
        // nor the 15-byte schema version line, so it is refused at once.
        if (line.text.size() < description_prefix.size())
            return std::unexpected(schema_version_error(line.line_no));
        // Leaves the line to the schema check below, which is how a schema version line at indent
        // 2 is accepted.
        if (!line.text.starts_with(description_prefix))
            break;
        auto description =
            parse_quoted(ws::trim(line.text.substr(description_prefix.size())), line.line_no);
        if (!description)
            return std::unexpected(std::move(description.error()));
        // A later description line replaces the earlier one; unlike an element's modifiers, a
        // repeat is no error.
        head.description = std::move(*description);
    }
    // Must come before items[at] is read: with a header alone, at is 1 and equals the size.
    if (at == items.size())
        return std::unexpected(schema_version_error(0));
    // The comparison is exact, so two blanks before the 1 are refused. Indentation is not
    // compared.
    if (items[at].text != "schemaVersion 1")
        return std::unexpected(schema_version_error(items[at].line_no));
    return at + 1;
}

std::expected<void, LoadError> read_entry_line(const DslLine& line, FlowHead& head) {
    // The first separator splits the line, so a later one stays in the value: a = "x = y" has the
    // key a and the value text "x = y" with its quotes.
    const std::size_t separator = line.text.find(entry_separator);
    if (separator == std::string_view::npos)
        return std::unexpected(head_error(
            "entry", fmt::format("Zeile {}: 'key = value' im entry-Block erwartet", line.line_no)));
    const std::string_view key = ws::trim(line.text.substr(0, separator));
    auto value =
        parse_value_literal(ws::trim(line.text.substr(separator + entry_separator.size())), 0);
    if (!value)
        return std::unexpected(std::move(value.error()));
    // Decided on the kind of the parsed value, not on its text, so a literal that fails to parse
    // reports its own error first.
    if (value->is(ValueKind::CtxRef) || value->is(ValueKind::Template))
        return std::unexpected(head_error(
            "entry",
            fmt::format("Zeile {}: $key-Referenzen im entry-Block nicht erlaubt", line.line_no)));
    // Pairs keep the order of the lines, and a repeated key is added as a further pair.
    head.entry.emplace_back(std::string(key), std::move(*value));
    return {};
}

} // namespace

std::expected<FlowHead, LoadError> read_flow_head(std::span<const DslLine> items) {
    FlowHead head;
    // Reads items[0] unchecked; read_document refuses empty input before it calls this.
    if (auto header = read_header(items[0], head); !header)
        return std::unexpected(std::move(header.error()));

    auto after_schema = read_description_and_schema(items, head);
    if (!after_schema)
        return std::unexpected(std::move(after_schema.error()));
    std::size_t at = *after_schema;

    // The entry block is optional. If this line is anything else, at stays on it and the element
    // reader begins there.
    if (at < items.size() && items[at].indent == 0 && items[at].text == "entry") {
        // Steps over the "entry" line, then takes lines at exactly indent 2. A deeper line ends
        // the block and is then refused by read_elements, which expects indent 0.
        for (++at; at < items.size() && items[at].indent == 2; ++at) {
            if (auto entry = read_entry_line(items[at], head); !entry)
                return std::unexpected(std::move(entry.error()));
        }
    }
    // May equal items.size() when the text ends with the head; read_elements then finds no
    // elements.
    head.next = at;
    return head;
}

} // namespace velk::dsl
