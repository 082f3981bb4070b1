// The statements with a body: if/else, for-each and group. Bodies are blocks
// at the statement's indent plus 2 and depth plus 1.

#include "dsl/dsl_reader.hpp"
#include "dsl/dsl_text.hpp"

#include <fmt/format.h>

namespace velk::dsl {

namespace {

LoadError line_error(std::uint64_t index, std::string field, std::uint64_t line_no,
                     std::string_view what) {
    return LoadError::invalid_value(index, std::move(field),
                                    fmt::format("Zeile {}: {}", line_no, what));
}

// The body that starts right after the statement line.
BlockResult read_body(std::span<const DslLine> following, std::uint64_t index, std::uint64_t indent,
                      std::uint64_t depth) {
    // The first body line follows the statement line, hence index plus 1.
    return parse_block(following, index + 1, indent + 2, depth + 1);
}

} // namespace

StatementResult parse_if(const DslLine& head, std::span<const DslLine> following,
                         std::uint64_t index, std::uint64_t indent, std::uint64_t depth) {
    // The text must hold at least the three characters of "if ", or substr throws; the same holds
    // for the fixed offsets in the other two statements.
    const std::string_view rest = ws::trim(head.text.substr(3));
    if (!rest.ends_with(':'))
        return std::unexpected(line_error(index, "if", head.line_no,
                                          "'if <condition>:' erwartet (Doppelpunkt fehlt)"));
    // Only the final colon is removed, so the colons of "and:" and "or:" inside the condition
    // survive.
    auto condition = parse_condition(ws::trim(rest.substr(0, rest.size() - 1)), index);
    if (!condition)
        return std::unexpected(std::move(condition.error()));

    auto then_block = read_body(following, index, indent, depth);
    if (!then_block)
        return std::unexpected(std::move(then_block.error()));
    std::size_t consumed = 1 + then_block->consumed;

    std::vector<Element> else_elements;
    // The number of lines the then block took is also the position in following of the first line
    // it left over, the only place where an else can stand.
    const std::size_t else_at = then_block->consumed;
    // The else must sit at the indent of the if itself, so an inner if cannot claim the else of an
    // outer one. The text has to be exactly "else:".
    if (else_at < following.size() && following[else_at].indent == indent &&
        following[else_at].text == "else:") {
        // following[0] has index + 1, so the else line has index + 1 + else_at and its body starts
        // one later. With the if at index 10 and two then lines, else_at is 2, the else line is 13
        // and its body begins at 14.
        auto else_block =
            parse_block(following.subspan(else_at + 1), index + 2 + else_at, indent + 2, depth + 1);
        if (!else_block)
            return std::unexpected(std::move(else_block.error()));
        // An "else:" without lines is left to the enclosing block.
        if (!else_block->elements.empty()) {
            // Adds the else line and its body: two then lines and one else line of content give 3
            // + 1 + 1 = 5.
            consumed += 1 + else_block->consumed;
            else_elements = std::move(else_block->elements);
        }
    }

    return ParsedStatement{
        new_element("if", kind::If{std::move(*condition),
                                   make_element_list(std::move(then_block->elements)),
                                   make_element_list(std::move(else_elements))}),
        consumed};
}

// "for-each docs as doc:" leaves the header "docs as doc"; the blanks at 4 and 7 give the source
// key "docs", the middle part "as" and the item key "doc". The body may be empty.
StatementResult parse_for_each(const DslLine& head, std::span<const DslLine> following,
                               std::uint64_t index, std::uint64_t indent, std::uint64_t depth) {
    const std::string_view rest = ws::trim(head.text.substr(9));
    if (!rest.ends_with(':'))
        return std::unexpected(line_error(index, "for-each", head.line_no,
                                          "'for-each <sk> as <ik>:' — Doppelpunkt fehlt"));
    // Split at single blanks into at most three parts; the third keeps its blanks.
    const std::string_view header = rest.substr(0, rest.size() - 1);
    const std::size_t first = header.find(' ');
    // A missing first blank is carried over as npos, so testing second alone covers both cases.
    const std::size_t second =
        first == std::string_view::npos ? first : header.find(' ', first + 1);
    // The npos test must come first, as the substr on the right is meaningful only with both
    // positions. Two blanks in a row make the middle part empty, so "docs  as doc" is refused.
    if (second == std::string_view::npos || header.substr(first + 1, second - first - 1) != "as")
        return std::unexpected(line_error(index, "for-each", head.line_no,
                                          "'for-each <sourceKey> as <itemKey>:' erwartet"));

    auto body = read_body(following, index, indent, depth);
    if (!body)
        return std::unexpected(std::move(body.error()));
    return ParsedStatement{
        new_element("for-each", kind::ForEach{std::string(header.substr(0, first)),
                                              std::string(header.substr(second + 1)),
                                              make_element_list(std::move(body->elements))}),
        1 + body->consumed};
}

// With index 7, "group:" gets "group-7" as id and name, group "A b": gets the id "group-7" and the
// name "A b", "group x:" uses "x" for both, and group x "A b": sets each separately.
StatementResult parse_group(const DslLine& head, std::span<const DslLine> following,
                            std::uint64_t index, std::uint64_t indent, std::uint64_t depth) {
    // Cuts five characters, without a blank, because "group:" may follow directly with its colon.
    const std::string_view rest = ws::trim(head.text.substr(5));
    if (!rest.ends_with(':'))
        return std::unexpected(line_error(index, "group", head.line_no,
                                          "'group [id] [\"name\"]:' — Doppelpunkt fehlt"));
    const std::string_view group_head = ws::trim(rest.substr(0, rest.size() - 1));

    std::string id;
    std::string name;
    // Sets name only when parse_quoted succeeds, and hands its error on otherwise.
    const auto quoted_name = [&](std::string_view text) -> std::expected<void, LoadError> {
        auto quoted = parse_quoted(text, head.line_no);
        if (!quoted)
            return std::unexpected(std::move(quoted.error()));
        name = std::move(*quoted);
        return {};
    };
    const std::size_t blank = group_head.find(' ');
    // Has to come first: an empty head also has no blank and would otherwise end up with an empty
    // id.
    if (group_head.empty()) {
        id = fmt::format("group-{}", index);
        name = id;
    } else if (group_head.starts_with('"')) {
        // Tested before the blank is used, since a quoted name may contain blanks and would be cut
        // in two as id and name.
        if (auto read = quoted_name(group_head); !read)
            return std::unexpected(std::move(read.error()));
        id = fmt::format("group-{}", index);
    } else if (blank == std::string_view::npos) {
        id = std::string(group_head);
        name = id;
    } else {
        id = std::string(group_head.substr(0, blank));
        const std::string_view written = ws::trim(group_head.substr(blank + 1));
        if (written.starts_with('"')) {
            if (auto read = quoted_name(written); !read)
                return std::unexpected(std::move(read.error()));
        } else {
            // An unquoted name is the whole remainder, so "x My name" gives the id "x" and the
            // name "My name".
            name = std::string(written);
        }
    }

    auto children = read_body(following, index, indent, depth);
    if (!children)
        return std::unexpected(std::move(children.error()));
    // Unlike if and for-each, a group with no lines at the body indent is an error.
    if (children->elements.empty())
        return std::unexpected(
            LoadError::invalid_value(index, "elements", "group muss mindestens 1 Element haben"));
    const std::size_t consumed = 1 + children->consumed;
    return ParsedStatement{
        new_group_element(std::move(children->elements), std::move(id), std::move(name), ""),
        consumed};
}

} // namespace velk::dsl
