// Cutting flow-language text into kept lines: line ends, the tab check,
// comments, trimming and indentation.

#include "dsl/dsl_reader.hpp"
#include "dsl/dsl_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace velk::dsl {

namespace {

// `line` up to its comment: "#" or "//" outside double quotes. A double
// quote flips the quoted state; there is no escape character.
std::string_view cut_comment(std::string_view line) noexcept {
    // The state starts afresh with each line, so an unclosed quote shields only the rest of its
    // own line from being cut.
    bool quoted = false;
    for (std::size_t pos = 0; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted &&
                   (c == '#' || (c == '/' && pos + 1 < line.size() && line[pos + 1] == '/'))) {
            // A "//" inside quotes, as in a URI, is kept, while a single unquoted slash does not
            // start a comment.
            return line.substr(0, pos);
        }
    }
    return line;
}

LoadError tab_error(std::uint64_t line_no, std::size_t position) {
    return LoadError::invalid_value(
        line_no, "indentation",
        fmt::format("Zeile {}, Position {}: Tab-Einrückung nicht erlaubt (nur Leerzeichen)",
                    line_no, position));
}

} // namespace

std::expected<std::vector<DslLine>, LoadError> read_lines(std::string_view text) {
    std::vector<DslLine> lines;
    // One line per feed plus a last one without a feed is the upper limit, so the list never grows
    // beyond this reservation.
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);

    std::uint64_t line_no = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t feed = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, feed == std::string_view::npos ? text.size() - pos : feed - pos);
        // Moves past the feed, so a text that ends with one yields no extra empty line.
        pos = feed == std::string_view::npos ? text.size() : feed + 1;
        if (feed != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Counted before blank and comment lines are skipped, which keeps line_no equal to the
        // physical line.
        ++line_no;

        // Runs before the comment is cut, so a tab is refused anywhere in the line, even in a
        // comment or quoted text. The reported position is a byte offset from 0.
        if (const void* tab = std::memchr(line.data(), '\t', line.size()); tab != nullptr)
            return std::unexpected(tab_error(line_no, static_cast<const char*>(tab) - line.data()));

        // Only the end is trimmed, since the leading blanks are still needed as indentation: "
        // set a = 1 # x" becomes "  set a = 1" with indent 2.
        const std::string_view content = ws::trim_end(cut_comment(line));
        if (content.empty())
            continue;
        const std::size_t indent = ws::leading(content);
        lines.push_back(DslLine{content.substr(indent), line_no, indent});
    }
    return lines;
}

} // namespace velk::dsl
