#pragma once

// Replacing every occurrence of a text inside another, left to right and
// without overlaps, in time linear in both (a prefix-function scan, so that
// long runs of near-matches cost nothing extra).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velk::detail {

// Byte offsets of the occurrences of `pattern` in `text`, leftmost first; an
// occurrence starts only after the previous one ended. `pattern` must not be
// empty.
inline std::vector<std::size_t> find_occurrences(std::string_view text, std::string_view pattern) {
    std::vector<std::size_t> found;
    if (pattern.empty() || pattern.size() > text.size())
        return found;

    // prefix[i]: length of the longest proper border of pattern[0..i].
    std::vector<std::size_t> prefix(pattern.size(), 0);
    for (std::size_t i = 1, k = 0; i < pattern.size(); ++i) {
        while (k > 0 && pattern[i] != pattern[k])
            k = prefix[k - 1];
        if (pattern[i] == pattern[k])
            ++k;
        prefix[i] = k;
    }

    std::size_t matched = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (matched > 0 && text[i] != pattern[matched])
            matched = prefix[matched - 1];
        if (text[i] == pattern[matched])
            ++matched;
        if (matched == pattern.size()) {
            found.push_back(i + 1 - pattern.size());
            matched = 0; // no overlaps: the next occurrence starts after this one
        }
    }
    return found;
}

// `text` with every occurrence of `from` (non-empty) replaced by `to`.
inline std::string replace_occurrences(std::string_view text, std::string_view from,
                                       std::string_view to) {
    const std::vector<std::size_t> hits = find_occurrences(text, from);
    if (hits.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size() - hits.size() * from.size() + hits.size() * to.size());
    std::size_t start = 0;
    for (const std::size_t hit : hits) {
        out.append(text.substr(start, hit - start));
        out.append(to);
        start = hit + from.size();
    }
    out.append(text.substr(start));
    return out;
}

} // namespace velk::detail
