// The await statement: "await <key> "<request>" [answer type]" with the
// answer types text (nothing), ref file|dir|list:<name>, approval, document,
// select [...] and multiselect [...].

#include "choice_options.hpp"
#include "dsl/dsl_reader.hpp"
#include "dsl/dsl_text.hpp"

#include <fmt/format.h>

namespace velk::dsl {

namespace {

LoadError await_error(std::uint64_t index, std::string field, std::uint64_t line_no,
                      std::string_view what) {
    return LoadError::invalid_value(index, std::move(field),
                                    fmt::format("Zeile {}: {}", line_no, what));
}

// The word serves both as the error's field name and in its message, so select and multiselect
// share this code.
std::expected<std::vector<ChoiceOption>, LoadError> read_options(std::string_view text,
                                                                 std::string_view word,
                                                                 std::uint64_t line_no,
                                                                 std::uint64_t index) {
    if (!text.starts_with('[') || !text.ends_with(']'))
        return std::unexpected(await_error(index, std::string(word), line_no,
                                           fmt::format("{} erwartet [Opt1, Opt2, …]", word)));
    // The check above guarantees at least two characters, because one character cannot be both "["
    // and "]"; the subtraction therefore cannot wrap.
    std::vector<ChoiceOption> options = collect_choice_options(text.substr(1, text.size() - 2));
    if (options.empty())
        return std::unexpected(await_error(index, std::string(word), line_no,
                                           fmt::format("{} braucht mindestens eine Option", word)));
    return options;
}

std::expected<AwaitInput, LoadError> read_reference(std::string_view source, std::uint64_t line_no,
                                                    std::uint64_t index) {
    // Source names are compared exactly and case-sensitively; read_input has already trimmed the
    // blanks around them.
    if (source == "file")
        return await_input::Ref{ref_source::File{}};
    if (source == "dir")
        return await_input::Ref{ref_source::Dir{}};
    if (source.starts_with("list:")) {
        // "list:" is five characters long, so a size of 5 means that no name follows. "list:docs"
        // yields "docs".
        if (source.size() == 5)
            return std::unexpected(
                await_error(index, "source", line_no, "list: braucht einen from-Wert"));
        return await_input::Ref{ref_source::List{std::string(source.substr(5))}};
    }
    return std::unexpected(
        await_error(index, "source", line_no, fmt::format("unbekannte ref-Quelle '{}'", source)));
}

// The answer type written after the request.
std::expected<AwaitInput, LoadError> read_input(std::string_view tail, std::uint64_t line_no,
                                                std::uint64_t index) {
    if (tail.empty())
        return await_input::Text{};
    // The blank is part of the test, so "ref" alone or "reference" falls through to the final
    // error.
    if (tail.starts_with("ref "))
        return read_reference(ws::trim(tail.substr(4)), line_no, index);
    // Approval has no input type of its own: it becomes a Select with the two fixed options "Ja"
    // and "Nein".
    if (tail == "approval")
        return await_input::Select{{new_choice_option("Ja"), new_choice_option("Nein")}};
    // Gives the same result as "ref file".
    if (tail == "document")
        return await_input::Ref{ref_source::File{}};
    // No blank is required after the word, so "select[A, B]" and "select [A, B]" read alike. A
    // longer word such as "selection" also lands here and fails on the missing brackets.
    // "multiselect" does not start with "select", so the order of these two tests is free.
    if (tail.starts_with("select")) {
        auto options = read_options(ws::trim(tail.substr(6)), "select", line_no, index);
        if (!options)
            return std::unexpected(std::move(options.error()));
        return await_input::Select{std::move(*options)};
    }
    if (tail.starts_with("multiselect")) {
        auto options = read_options(ws::trim(tail.substr(11)), "multiselect", line_no, index);
        if (!options)
            return std::unexpected(std::move(options.error()));
        return await_input::MultiSelect{std::move(*options)};
    }
    // Also every tail shorter than four characters.
    return std::unexpected(await_error(index, "await", line_no,
                                       fmt::format("unerwartetes Token nach request: '{}'", tail)));
}

} // namespace

// Cuts the line from left to right into key, quoted request and tail: await doc "Which?" ref file
// gives "doc", "Which?" and "ref file". The text must hold at least the six characters of "await
// ", or substr throws.
StatementResult parse_await(const DslLine& head, std::uint64_t index) {
    const std::string_view rest = ws::trim(head.text.substr(6));
    const std::size_t blank = rest.find(' ');
    // Without a blank there is at most a key, so the request is what is missing.
    if (blank == std::string_view::npos)
        return std::unexpected(LoadError::missing_field(index, "await", "request"));
    const std::string_view key = rest.substr(0, blank);

    const std::string_view quoted = ws::trim_start(rest.substr(blank));
    if (!quoted.starts_with('"'))
        return std::unexpected(await_error(index, "request", head.line_no,
                                           "request muss in Anführungszeichen stehen"));
    // The search starts at 1 to skip the opening quote. There is no escape form: the next double
    // quote ends the request, even after a backslash.
    const std::size_t closing = quoted.find('"', 1);
    if (closing == std::string_view::npos)
        return std::unexpected(
            await_error(index, "request", head.line_no, "nicht geschlossenes Anführungszeichen"));
    const std::string_view request = quoted.substr(1, closing - 1);
    const std::string_view tail = ws::trim(quoted.substr(closing + 1));

    // Checked before read_input so that this specific message wins over its general one. The whole
    // tail is searched, including the options of a select, so "select [a -> b]" is refused as
    // well; an arrow inside the request is not affected.
    if (const std::size_t arrow = tail.rfind("->"); arrow != std::string_view::npos)
        return std::unexpected(await_error(
            index, "await", head.line_no,
            fmt::format("'-> {}' ist am await nicht zulässig — der await-Key ist bereits das "
                        "Ziel. Die '-> ...'-Angabe streichen.",
                        ws::trim(tail.substr(arrow + 2)))));

    auto input = read_input(tail, head.line_no, index);
    if (!input)
        return std::unexpected(std::move(input.error()));
    // The id depends on the key alone, so two awaits on the same key get the same id text.
    std::string id = fmt::format("builtin.await.{}", key);
    return ParsedStatement{
        new_element(std::move(id),
                    kind::Await{std::move(*input), std::string(key), std::string(request)}),
        1};
}

} // namespace velk::dsl
