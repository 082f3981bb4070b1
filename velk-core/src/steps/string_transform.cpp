// The operations of the string-transform step.

#include "steps/string_search.hpp"
#include "velk/base/text/text.hpp"
#include "velk/core/steps/string_steps.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace velk {

namespace {

constexpr std::string_view kTruncatePrefix = "truncate:";
constexpr std::string_view kReplacePrefix = "replace:";

// The count of "truncate:": ASCII digits, optionally led by one "+", within
// the unsigned 64-bit range; none for anything else.
std::optional<std::uint64_t> truncate_count(std::string_view rest) {
    if (rest.starts_with('+'))
        rest.remove_prefix(1);
    if (rest.empty())
        return std::nullopt;
    for (const char c : rest) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
    if (error != std::errc{} || end != rest.data() + rest.size())
        return std::nullopt;
    return count;
}

// `to` before the first scalar, between each two and after the last (once
// for an empty text).
std::string interleave(std::string_view text, std::string_view to) {
    std::string out(to);
    const Utf8Scalars scalars(text);
    for (auto it = scalars.begin(); it != scalars.end(); ++it) {
        out.append(text.substr(it.offset(), it.length()));
        out.append(to);
    }
    return out;
}

// "replace:" with its rest: exactly one ":" separates from and to; any other
// count leaves the text unchanged.
std::string replace_op(std::string text, std::string_view rest) {
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return text;
    const std::string_view from = rest.substr(0, colon);
    const std::string_view to = rest.substr(colon + 1);
    if (to.find(':') != std::string_view::npos)
        return text;
    if (from.empty())
        return interleave(text, to);
    return detail::replace_occurrences(text, from, to);
}

} // namespace

std::string slug_text(std::string_view text) {
    const std::string lowered = to_lower_full(text);
    std::string out;
    out.reserve(lowered.size());
    bool in_piece = false;
    const Utf8Scalars scalars(lowered);
    for (auto it = scalars.begin(); it != scalars.end(); ++it) {
        if (!is_alphanumeric(*it)) {
            in_piece = false;
            continue;
        }
        if (!in_piece && !out.empty())
            out += '-';
        in_piece = true;
        out.append(lowered, it.offset(), it.length());
    }
    return out;
}

std::string apply_text_op(std::string text, std::string_view op) {
    if (op == "trim")
        return std::string(trim_white_space(text));
    if (op == "lowercase")
        return to_lower_full(text);
    if (op == "uppercase")
        return to_upper_full(text);
    if (op == "capitalize")
        return upper_first_scalar(text);
    if (op == "slug")
        return slug_text(text);
    if (op.starts_with(kTruncatePrefix)) {
        const auto count = truncate_count(op.substr(kTruncatePrefix.size()));
        if (!count)
            return text;
        return std::string(take_scalars(text, static_cast<std::size_t>(*count)));
    }
    if (op.starts_with(kReplacePrefix))
        return replace_op(std::move(text), op.substr(kReplacePrefix.size()));
    return text;
}

} // namespace velk
