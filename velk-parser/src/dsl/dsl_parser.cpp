// parse_dsl: the flow-language reader's entry. Reads all lines, then the
// head, then the element section with its milestones, handing each top-level
// element on as it is read, then the exit block.

#include "velk/parser/dsl_parser.hpp"

#include "dsl/dsl_reader.hpp"
#include "dsl/dsl_text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velk {

namespace {

using dsl::FlowHead;

constexpr std::string_view milestone_prefix = "milestone ";

// The sections of the element part of the file as they are read; the
// elements themselves are handed to `take` or, for a caller that keeps the
// whole flow, put into `kept` directly.
struct Sections {
    const ElementHandler* take = nullptr;
    std::vector<Element>* kept = nullptr;
    std::size_t element_count = 0;
    std::vector<Milestone> milestones;
    std::optional<Milestone> open;
    std::vector<std::size_t> loose;

    void close_open() {
        if (open) {
            milestones.push_back(std::move(*open));
            open.reset();
        }
    }
};

LoadError milestone_error(std::uint64_t line_no, std::string_view what) {
    return LoadError::invalid_value(0, "milestone", fmt::format("Zeile {}: {}", line_no, what));
}

// `milestone "<title>" [id]`: closes the open milestone and opens this one.
std::expected<void, LoadError> open_milestone(const DslLine& line, Sections& sections) {
    const std::string_view rest = dsl::ws::trim(line.text.substr(milestone_prefix.size()));
    if (!rest.starts_with('"'))
        return std::unexpected(
            milestone_error(line.line_no, "Milestone-Titel muss in Anführungszeichen stehen"));
    const std::size_t closing = rest.find('"', 1);
    if (closing == std::string_view::npos)
        return std::unexpected(milestone_error(
            line.line_no, "nicht geschlossenes Anführungszeichen im Milestone-Titel"));

    const std::size_t position = sections.milestones.size() + (sections.open ? 1 : 0);
    const std::string_view written_id = dsl::ws::trim(rest.substr(closing + 1));
    Milestone milestone;
    milestone.id =
        written_id.empty() ? fmt::format("milestone-{}", position) : std::string(written_id);
    milestone.title = std::string(rest.substr(1, closing - 1));
    sections.close_open();
    sections.open = std::move(milestone);
    return {};
}

// The element section from item `at` on; returns the item index where it
// ended (at "exit" or at the end of the items).
std::expected<std::size_t, LoadError> read_elements(std::span<const DslLine> items, std::size_t at,
                                                    Sections& sections) {
    // Every top-level element begins on an item at indent 0: reserving for
    // them spares moving the (large) elements while the list grows.
    if (sections.kept != nullptr)
        sections.kept->reserve(static_cast<std::size_t>(
            std::count_if(items.begin() + static_cast<std::ptrdiff_t>(at), items.end(),
                          [](const DslLine& line) { return line.indent == 0; })));
    while (at < items.size()) {
        const DslLine& line = items[at];
        if (line.indent != 0)
            return std::unexpected(LoadError::invalid_value(
                sections.element_count, "indentation",
                fmt::format("unerwartete Einrückung auf Zeile {}", line.line_no)));
        if (line.text == "exit")
            break;
        if (line.text.starts_with(milestone_prefix)) {
            if (auto opened = open_milestone(line, sections); !opened)
                return std::unexpected(std::move(opened.error()));
            ++at;
            continue;
        }
        auto parsed = dsl::parse_element(items.subspan(at), at, 0, 0);
        if (!parsed)
            return std::unexpected(std::move(parsed.error()));
        const std::size_t position = sections.element_count++;
        (sections.open ? sections.open->members : sections.loose).push_back(position);
        if (sections.kept != nullptr)
            sections.kept->push_back(std::move(parsed->element));
        else
            (*sections.take)(position, std::move(parsed->element));
        at += parsed->consumed;
    }
    sections.close_open();
    return at;
}

using ExitKeys = std::vector<std::pair<std::string, std::optional<VelkValue>>>;

// The exit block: every item after "exit" (at `at`) to the end of the text.
std::expected<ExitKeys, LoadError> read_exit(std::span<const DslLine> items, std::size_t at) {
    ExitKeys keys;
    for (++at; at < items.size(); ++at) {
        const DslLine& line = items[at];
        if (line.indent != 2)
            return std::unexpected(LoadError::invalid_value(
                0, "exit",
                fmt::format("Zeile {}: keine Elemente nach exit-Block erlaubt", line.line_no)));
        if (line.text.find(" = ") != std::string_view::npos)
            return std::unexpected(LoadError::invalid_value(
                0, "exit",
                fmt::format("Zeile {}: exit-Zuweisung (c) noch nicht implementiert",
                            line.line_no)));
        keys.emplace_back(std::string(line.text), std::nullopt);
    }
    return keys;
}

// The whole reading; the elements go where `sections` says.
std::expected<FlowDocument, LoadError> read_document(std::string_view text, Sections& sections) {
    auto lines = dsl::read_lines(text);
    if (!lines)
        return std::unexpected(std::move(lines.error()));
    const std::span<const DslLine> items(*lines);
    if (items.empty())
        return std::unexpected(LoadError::invalid_value(0, "input", "leere DSL-Eingabe"));

    auto head = dsl::read_flow_head(items);
    if (!head)
        return std::unexpected(std::move(head.error()));

    auto section_end = read_elements(items, head->next, sections);
    if (!section_end)
        return std::unexpected(std::move(section_end.error()));

    ExitKeys exit_keys;
    if (*section_end < items.size()) {
        auto read = read_exit(items, *section_end);
        if (!read)
            return std::unexpected(std::move(read.error()));
        exit_keys = std::move(*read);
    }

    FlowDocument document;
    static_cast<Flow&>(document) = new_flow(std::move(head->id), std::move(head->version), {});
    document.description = std::move(head->description);
    document.entry = std::move(head->entry);
    document.exit = std::move(exit_keys);
    document.milestones = std::move(sections.milestones);
    document.loose = std::move(sections.loose);
    return document;
}

} // namespace

std::expected<FlowDocument, LoadError> parse_dsl(std::string_view text,
                                                 const ElementHandler& on_element) {
    Sections sections;
    sections.take = &on_element;
    return read_document(text, sections);
}

std::expected<FlowDocument, LoadError> parse_dsl(std::string_view text) {
    std::vector<Element> elements;
    Sections sections;
    sections.kept = &elements;
    auto document = read_document(text, sections);
    if (document)
        document->elements = std::move(elements);
    return document;
}

} // namespace velk
