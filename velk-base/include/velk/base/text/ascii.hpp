#pragma once

// ASCII letter case, for the words of protocols and settings ("https",
// "utf-8", "false", "inf") that compare without regard to it. Only the
// letters A-Z and a-z are mapped; every other byte, UTF-8 included, stays as
// it is (for Unicode case mappings see text.hpp).

#include <algorithm>
#include <string_view>

namespace velk {

[[nodiscard]] constexpr char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] constexpr char ascii_upper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when `a` and `b` have the same length and the same bytes once their
// ASCII letters are lower-cased ("UTF-8" equals "utf-8"; "Ä" and "ä" differ).
[[nodiscard]] constexpr bool equals_ignoring_ascii_case(std::string_view a,
                                                        std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

} // namespace velk
