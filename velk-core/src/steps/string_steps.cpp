/*
 * Builds the elements that join, split, format and transform text from the context, and provides
 * the splitting as a plain function too. Join and format pass values through value_to_text, while
 * split and transform require a String at the source. Splitting and placeholder replacement both
 * rest on the non-overlapping matches of find_occurrences. Each run works on local strings and
 * writes the target last, so a failed lookup returns before anything is stored.
 */
#include "velk/core/steps/string_steps.hpp"

#include "steps/step_support.hpp"
#include "steps/string_search.hpp"
#include "velk/base/text/text.hpp"

#include <fmt/format.h>

#include <utility>

namespace velk {

namespace {

// The String at `source`: KeyNotFound when absent, TypeMismatch ("String")
// for any other variant.
std::expected<std::string, EngineError> string_at(const VelkValue& context,
                                                  std::string_view source) {
    const VelkValue* found = get_path(context, source);
    if (found == nullptr)
        return std::unexpected(EngineError::key_not_found(std::string(source)));
    const std::string* text = found->as_string();
    if (text == nullptr)
        return std::unexpected(wrong_type("String"));
    return *text;
}

} // namespace

// With a non-empty delimiter there is one piece more than there are matches, and empty pieces are
// kept: "a,,b" split at "," gives "a", "", "b", and an empty text gives one empty piece. Trimming
// may empty a piece but does not remove it.
std::vector<std::string> split_at_delimiter(std::string_view text, std::string_view delimiter,
                                            bool trim) {
    // Views into text, so strings are allocated only once, when out is filled.
    std::vector<std::string_view> pieces;
    // An empty delimiter splits around every character, with an empty piece at both ends: "ab"
    // gives "", "a", "b", "", and an empty text gives two empty pieces. It needs its own branch
    // because find_occurrences reports no match for an empty pattern.
    if (delimiter.empty()) {
        pieces.emplace_back();
        // Walks whole UTF-8 scalars, so a character of several bytes stays in one piece.
        const Utf8Scalars scalars(text);
        for (auto it = scalars.begin(); it != scalars.end(); ++it) {
            pieces.push_back(text.substr(it.offset(), it.length()));
        }
        pieces.emplace_back();
    } else {
        std::size_t start = 0;
        // For "a::b" and "::" the only hit is 1: the piece is "a", start becomes 3, and "b"
        // remains for the last piece.
        for (const std::size_t hit : detail::find_occurrences(text, delimiter)) {
            pieces.push_back(text.substr(start, hit - start));
            start = hit + delimiter.size();
        }
        // Added even when nothing is left, so a text ending in the delimiter ends with an empty
        // piece.
        pieces.push_back(text.substr(start));
    }

    std::vector<std::string> out;
    out.reserve(pieces.size());
    for (const std::string_view piece : pieces) {
        // Trimming waits until the cuts are made, so a delimiter that is itself white space still
        // splits.
        out.emplace_back(trim ? trim_white_space(piece) : piece);
    }
    return out;
}

Element new_string_join_step(std::string_view source, std::string_view separator,
                             std::string_view target) {
    std::string id = fmt::format("builtin.string_join.{}", target);
    StepFn step = make_step_fn([source = std::string(source), separator = std::string(separator),
                                target = std::string(target)](VelkValue context) -> StepResult {
        auto items = get_array_at(context, source);
        if (!items)
            return std::unexpected(std::move(items.error()));
        std::string joined;
        // Testing joined for emptiness instead would lose separators after leading empty items: ""
        // and "a" joined with "-" must give "-a".
        bool first = true;
        for (const VelkValue& item : *items) {
            if (!first)
                joined += separator;
            first = false;
            joined += value_to_text(item);
        }
        // An empty Array gives an empty String.
        return set_path(std::move(context), target, VelkValue::string(std::move(joined)));
    });
    return new_step_element(std::move(id), "string-join", std::move(step));
}

Element new_string_split_step(std::string_view source, std::string_view delimiter, bool trim,
                              std::string_view target) {
    std::string id = fmt::format("builtin.string_split.{}", target);
    StepFn step =
        make_step_fn([source = std::string(source), delimiter = std::string(delimiter),
                      target = std::string(target), trim](VelkValue context) -> StepResult {
            auto text = string_at(context, source);
            if (!text)
                return std::unexpected(std::move(text.error()));
            std::vector<VelkValue> pieces;
            // The returned vector is a temporary that lives until the loop ends, so its strings
            // can be moved out.
            for (std::string& piece : split_at_delimiter(*text, delimiter, trim)) {
                pieces.push_back(VelkValue::string(std::move(piece)));
            }
            return set_path(std::move(context), target, VelkValue::array(Array(std::move(pieces))));
        });
    return new_step_element(std::move(id), "string-split", std::move(step));
}

Element new_string_format_step(std::string_view template_text, std::vector<FormatBinding> bindings,
                               std::string_view target) {
    std::string id = fmt::format("builtin.string_format.{}", target);
    // Each binding as its placeholder text ("{name}") and its key.
    std::vector<std::pair<std::string, std::string>> placeholders;
    placeholders.reserve(bindings.size());
    for (FormatBinding& binding : bindings) {
        // Doubled braces are literal ones in fmt, so the name x gives the placeholder {x}.
        placeholders.emplace_back(fmt::format("{{{}}}", binding.name), std::move(binding.key));
    }
    StepFn step = make_step_fn([template_text = std::string(template_text),
                                placeholders = std::move(placeholders),
                                target = std::string(target)](VelkValue context) -> StepResult {
        // Works on a copy, so each run starts from the original template.
        std::string text = template_text;
        // Bindings apply in the order given, each to the text the previous one left, so the order
        // matters when an inserted value itself contains a placeholder. A placeholder without a
        // binding stays in the text as written.
        for (const auto& [placeholder, key] : placeholders) {
            // The key is looked up whether or not its placeholder occurs in the text, so an absent
            // key fails the step either way.
            const VelkValue* value = get_path(context, key);
            if (value == nullptr)
                return std::unexpected(EngineError::key_not_found(key));
            text = detail::replace_occurrences(text, placeholder, value_to_text(*value));
        }
        return set_path(std::move(context), target, VelkValue::string(std::move(text)));
    });
    return new_step_element(std::move(id), "string-format", std::move(step));
}

Element new_string_transform_step(std::string_view source, std::vector<std::string> ops,
                                  std::string_view target) {
    std::string id = fmt::format("builtin.string_transform.{}", target);
    StepFn step = make_step_fn([source = std::string(source), ops = std::move(ops),
                                target = std::string(target)](VelkValue context) -> StepResult {
        auto text = string_at(context, source);
        if (!text)
            return std::unexpected(std::move(text.error()));
        std::string result = std::move(*text);
        // Each operation receives the previous one's output, so their order matters; an empty list
        // writes the source text unchanged.
        for (const std::string& op : ops)
            result = apply_text_op(std::move(result), op);
        return set_path(std::move(context), target, VelkValue::string(std::move(result)));
    });
    return new_step_element(std::move(id), "string-transform", std::move(step));
}

} // namespace velk
