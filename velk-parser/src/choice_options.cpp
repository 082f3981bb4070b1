/*
 * Cuts the text of an option list at its commas into label and value pairs, and turns such pairs
 * back into text. Reading goes piece by piece through one splitter, which falls back to
 * new_choice_option when no value can be split off. The writing half shares no state with it.
 */
#include "choice_options.hpp"

#include "velk/base/text/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velk {

namespace {

bool is_value_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The option of one trimmed, non-empty piece.
ChoiceOption option_from_piece(std::string_view piece) {
    // The last colon decides, so a label may hold colons itself: "a:b:c" gives the label "a:b" and
    // the value "c".
    const std::size_t colon = piece.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view value = trim_white_space(piece.substr(colon + 1));
        if (!value.empty() && std::ranges::all_of(value, is_value_char)) {
            return ChoiceOption{std::string(trim_white_space(piece.substr(0, colon))),
                                std::string(value)};
        }
    }
    return new_choice_option(std::string(piece));
}

} // namespace

std::vector<ChoiceOption> collect_choice_options(std::string_view list_text) {
    std::vector<ChoiceOption> options;
    std::size_t start = 0;
    // The bound is inclusive because the last piece sets start to size + 1, which ends the loop.
    // An empty text or one ending in a comma gets one more pass at start == size, whose empty
    // piece is dropped.
    while (start <= list_text.size()) {
        std::size_t comma = list_text.find(',', start);
        if (comma == std::string_view::npos)
            comma = list_text.size();
        const std::string_view piece = trim_white_space(list_text.substr(start, comma - start));
        if (!piece.empty())
            options.push_back(option_from_piece(piece));
        start = comma + 1;
    }
    return options;
}

std::string write_choice_option(const ChoiceOption& option) {
    if (option.label == option.value)
        return option.value;
    return fmt::format("{}:{}", option.label, option.value);
}

std::vector<std::string> write_choice_options(std::span<const ChoiceOption> options) {
    std::vector<std::string> texts;
    texts.reserve(options.size());
    for (const ChoiceOption& option : options)
        texts.push_back(write_choice_option(option));
    return texts;
}

} // namespace velk
