/*
 * Fetches and checks the values connectors take from a context, and converts between context
 * values and plain C++ types. The lookups go through get_path and tell a missing key from a value
 * of the wrong type; both become a Config error whose text names the key. What they answer on
 * success is a pointer to the value found, not a copy. The remaining functions keep no state and
 * work on their arguments alone: vectors and keys to and from arrays, argument splitting,
 * durations and previews.
 */
#include "connector_args.hpp"

#include "velk/base/text/ascii.hpp"
#include "velk/base/text/text.hpp"

#include <fmt/format.h>

#include <bit>
#include <utility>

namespace velk {

ConnectorError config_error(std::string message) {
    return ConnectorError{ConnectorErrorKind::Config, std::move(message)};
}

ConnectorError io_error(std::string message) {
    return ConnectorError{ConnectorErrorKind::Io, std::move(message)};
}

std::expected<const VelkValue*, ConnectorError> context_value(const VelkValue& context,
                                                              std::string_view key) {
    const VelkValue* value = get_path(context, key);
    if (value == nullptr)
        return std::unexpected(config_error(fmt::format("Context-Key '{}' fehlt", key)));
    return value;
}

std::expected<const std::string*, ConnectorError>
context_string(const VelkValue& context, std::string_view key, StringRole role) {
    auto value = context_value(context, key);
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (const std::string* text = (*value)->as_string())
        return text;

    // The role only selects the wording of the error. Content leaves the switch for the return
    // after it, which also gives the function an answer on every path.
    switch (role) {
    case StringRole::Text:
        return std::unexpected(config_error(fmt::format("Context-Key '{}' ist kein String", key)));
    case StringRole::Path:
        return std::unexpected(
            config_error(fmt::format("Context-Key '{}' ist kein String-Pfad", key)));
    case StringRole::Url:
        return std::unexpected(
            config_error(fmt::format("Context-Key '{}' ist keine String-URL", key)));
    case StringRole::Body:
        return std::unexpected(
            config_error(fmt::format("Context-Key '{}' ist kein String-Body", key)));
    case StringRole::Content:
        break;
    }
    return std::unexpected(config_error(
        fmt::format("Context-Key '{}' ist kein String (kein Auto-Stringify in v0.1)", key)));
}

std::expected<const std::string*, ConnectorError>
labelled_string(const VelkValue& context, std::string_view label, std::string_view key) {
    const VelkValue* value = get_path(context, key);
    if (value == nullptr)
        return std::unexpected(config_error(fmt::format("{}-Key '{}' fehlt", label, key)));
    if (const std::string* text = value->as_string())
        return text;
    // Unlike context_string, the labelled lookups also show the offending value, by way of
    // diagnostic_text.
    return std::unexpected(config_error(
        fmt::format("{}-Key '{}' ist kein String (got {})", label, key, diagnostic_text(*value))));
}

std::expected<const Array*, ConnectorError>
labelled_array(const VelkValue& context, std::string_view label, std::string_view key) {
    const VelkValue* value = get_path(context, key);
    if (value == nullptr)
        return std::unexpected(config_error(fmt::format("{}-Key '{}' fehlt", label, key)));
    if (const Array* items = value->as_array())
        return items;
    return std::unexpected(config_error(
        fmt::format("{}-Key '{}' ist kein Array (got {})", label, key, diagnostic_text(*value))));
}

// No encoding at all is accepted like utf-8. "UTF-8" and "Utf8" pass as well, while "utf_8" or an
// empty string is refused.
std::expected<void, ConnectorError> check_encoding(const std::optional<std::string>& encoding) {
    if (!encoding)
        return {};
    if (equals_ignoring_ascii_case(*encoding, "utf8") ||
        equals_ignoring_ascii_case(*encoding, "utf-8"))
        return {};
    return std::unexpected(config_error(
        fmt::format("Encoding '{}' nicht unterstützt (nur utf-8 in v0.1)", *encoding)));
}

std::uint64_t duration_ms(std::chrono::steady_clock::duration elapsed) noexcept {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // A negative count would turn into a huge number in the unsigned result, so it becomes 0. The
    // cast before it drops fractions: 1.9 ms counts as 1.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Integers and doubles may be mixed, and both are narrowed to float, so 16777217 becomes 16777216.
// The first element of another type fails the whole call; an empty array gives an empty vector.
std::expected<std::vector<float>, ConnectorError> parse_query_vector(const Array& items) {
    std::vector<float> out;
    out.reserve(items.size());
    for (const VelkValue& item : items) {
        if (const std::int64_t* i = item.as_int()) {
            out.push_back(static_cast<float>(*i));
        } else if (const double* d = item.as_double()) {
            out.push_back(static_cast<float>(*d));
        } else {
            return std::unexpected(config_error(
                fmt::format("Query-Vektor-Element nicht numerisch: {}", diagnostic_text(item))));
        }
    }
    return out;
}

Array floats_to_values(std::span<const float> values) {
    std::vector<VelkValue> out;
    out.reserve(values.size());
    for (float f : values)
        out.push_back(VelkValue::number(static_cast<double>(f)));
    return Array(std::move(out));
}

Array keys_to_values(std::span<const std::uint64_t> keys) {
    std::vector<VelkValue> out;
    out.reserve(keys.size());
    for (std::uint64_t key : keys)
        out.push_back(VelkValue::integer(std::bit_cast<std::int64_t>(key)));
    return Array(std::move(out));
}

// Splits on white space alone; quotes and backslashes are ordinary characters. In " a  bc" a word
// starts at offset 1 and is closed by the blank at 2, giving "a"; the next starts at 4 and runs to
// the end, giving "bc". Runs of blanks therefore produce no empty words.
std::vector<std::string> split_args(std::string_view text) {
    std::vector<std::string> words;
    std::size_t word_start = 0;
    bool in_word = false;
    for (auto it = Utf8Scalars(text).begin(), end = Utf8Scalars(text).end(); it != end; ++it) {
        // valid() is asked first, so bytes that are not valid UTF-8 count as part of a word and
        // are kept unchanged.
        const bool blank = it.valid() && is_white_space(*it);
        if (blank && in_word) {
            words.emplace_back(text.substr(word_start, it.offset() - word_start));
            in_word = false;
        } else if (!blank && !in_word) {
            word_start = it.offset();
            in_word = true;
        }
    }
    // A word that reaches the end of the text has no blank after it to close it in the loop.
    if (in_word)
        words.emplace_back(text.substr(word_start));
    return words;
}

std::string preview_text(std::string_view text) {
    constexpr std::size_t limit = 500;
    const std::string_view head = take_scalars(text, limit);
    // Equal sizes mean nothing was cut off, so a text of exactly 500 scalars comes back without
    // the ellipsis. A longer one yields 500 scalars plus the ellipsis, which is not counted in the
    // limit.
    if (head.size() == text.size())
        return std::string(text);
    std::string out(head);
    out += "…";
    return out;
}

} // namespace velk
