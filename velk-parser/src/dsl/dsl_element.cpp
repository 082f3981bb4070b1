// parse_element: one element with its modifier lines (label, description,
// when, fault), which stand directly under the statement line, two deeper.

#include "dsl/dsl_reader.hpp"
#include "dsl/dsl_text.hpp"

#include <fmt/format.h>

namespace velk::dsl {

namespace {

// Each slot also records that its modifier was already read: read_modifier refuses a line whose
// slot is filled. The values wait here because the element they belong to does not exist until the
// statement has been parsed.
struct Modifiers {
    std::optional<std::string> label;
    std::optional<std::string> description;
    std::optional<Condition> when;
    std::optional<FaultPolicy> fault;
};

LoadError duplicate_error(std::uint64_t index, const DslLine& line, std::string_view word) {
    return LoadError::invalid_value(
        index, "modifier",
        fmt::format("Zeile {}: doppelter Modifier '{}' — pro Element nur einmal zulässig",
                    line.line_no, word));
}

// A retry count: decimal digits with an optional leading "+", 0 to 255.
std::optional<std::uint8_t> retry_count(std::string_view text) {
    // Only one sign is removed, so "+5" gives 5 while "++5" fails at the digit check.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // Catches an empty text and a lone "+"; without this the loop would not run and the result
    // would be 0.
    if (text.empty())
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so value never exceeds 2559 and a long digit string cannot
        // overflow it. For "256" the steps are 2, 25, 256, and the last is refused; "007" passes
        // as 7.
        if (value > 255)
            return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

std::expected<FaultPolicy, LoadError> read_fault(std::string_view rest, const DslLine& line,
                                                 std::uint64_t index) {
    const std::string_view word = ws::trim(rest);
    if (word == "skip")
        return fault::Skip{};
    if (word == "strict")
        return fault::Strict{};
    // The word is already trimmed, so a bare "retry" has no blank after it and gets the general
    // error at the end. With "retry +3" the text after the six-byte prefix is "+3", which gives 3.
    if (word.starts_with("retry ")) {
        const std::string_view count_text = ws::trim(word.substr(6));
        if (const std::optional<std::uint8_t> count = retry_count(count_text))
            return fault::Retry{*count};
        return std::unexpected(LoadError::invalid_value(
            index, "fault",
            fmt::format("Zeile {}: 'fault retry <n>' erwartet eine Zahl 0–255, got '{}'",
                        line.line_no, count_text)));
    }
    return std::unexpected(LoadError::invalid_value(
        index, "fault",
        fmt::format("Zeile {}: 'fault strict|skip|retry <n>' erwartet, got '{}'", line.line_no,
                    word)));
}

// Reads `line` into `modifiers` when it is a modifier line. Returns whether
// it was one; errors for a repeated or malformed modifier.
std::expected<bool, LoadError> read_modifier(const DslLine& line, std::uint64_t index,
                                             Modifiers& modifiers) {
    const std::string_view text = line.text;
    // The blank belongs to the prefix. Line texts have no trailing white space, so a bare "label"
    // is not a modifier and goes on to the statement reader.
    const bool is_label = text.starts_with("label ");
    if (is_label || text.starts_with("description ")) {
        const std::string_view word = is_label ? "label" : "description";
        std::optional<std::string>& slot = is_label ? modifiers.label : modifiers.description;
        // Tested before the value is parsed, so a second label line is reported as a duplicate
        // even when its text is malformed too.
        if (slot)
            return std::unexpected(duplicate_error(index, line, word));
        // Skips the keyword and its one blank: offset 6 for label, 12 for description. Further
        // blanks are left to the trim.
        auto quoted = parse_quoted(ws::trim(text.substr(word.size() + 1)), line.line_no);
        if (!quoted)
            return std::unexpected(std::move(quoted.error()));
        slot = std::move(*quoted);
        return true;
    }
    if (text.starts_with("when ")) {
        if (modifiers.when)
            return std::unexpected(duplicate_error(index, line, "when"));
        auto condition = parse_condition(ws::trim(text.substr(5)), index);
        if (!condition)
            return std::unexpected(std::move(condition.error()));
        modifiers.when = std::move(*condition);
        return true;
    }
    if (text.starts_with("fault ")) {
        if (modifiers.fault)
            return std::unexpected(duplicate_error(index, line, "fault"));
        auto policy = read_fault(text.substr(6), line, index);
        if (!policy)
            return std::unexpected(std::move(policy.error()));
        modifiers.fault = *policy;
        return true;
    }
    // Not an error: the caller takes this line as the first one that belongs to the statement, and
    // modifiers is unchanged.
    return false;
}

// Writes only the filled slots, so whatever the statement reader put into the other fields stays.
// The texts and the condition are moved out, so modifiers must not be applied twice.
void apply(Modifiers& modifiers, Element& element) {
    if (modifiers.label)
        element.label = std::move(modifiers.label);
    if (modifiers.description)
        element.description = std::move(*modifiers.description);
    if (modifiers.when)
        element.applicable_when = std::move(modifiers.when);
    if (modifiers.fault)
        element.fault = *modifiers.fault;
}

} // namespace

// Needs at least one line, since the statement line is read without a size check. Modifiers are
// collected first, then the statement is parsed from the remaining lines, and only then are the
// modifiers put on its element.
StatementResult parse_element(std::span<const DslLine> lines, std::uint64_t index,
                              std::uint64_t indent, std::uint64_t depth) {
    Modifiers modifiers;
    std::size_t modifier_lines = 0;
    // Starts behind the statement line and ends at the first line that is not exactly two deeper
    // or is no modifier. A modifier word after the first body line is therefore not picked up
    // here.
    for (std::size_t at = 1; at < lines.size() && lines[at].indent == indent + 2; ++at) {
        auto is_modifier = read_modifier(lines[at], index, modifiers);
        if (!is_modifier)
            return std::unexpected(std::move(is_modifier.error()));
        if (!*is_modifier)
            break;
        ++modifier_lines;
    }

    // The index is passed on without adding modifier_lines. For a statement at item 10 with two
    // modifier lines, the first body line is item 13 but is numbered 11.
    auto statement =
        parse_statement(lines.front(), lines.subspan(1 + modifier_lines), index, indent, depth);
    if (!statement)
        return statement;
    apply(modifiers, statement->element);
    // The statement reader never saw the modifier lines, so they are added here; callers advance
    // by this count. A set statement with two modifiers consumes 1 + 2 = 3 items.
    statement->consumed += modifier_lines;
    return statement;
}

} // namespace velk::dsl
