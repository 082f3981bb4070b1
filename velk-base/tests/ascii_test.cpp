#include "velk/base/text/ascii.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace velk {
namespace {

TEST(AsciiCase, MapsOnlyTheAsciiLetters) {
    static_assert(ascii_lower('A') == 'a' && ascii_lower('Z') == 'z' && ascii_lower('z') == 'z');
    static_assert(ascii_upper('a') == 'A' && ascii_upper('z') == 'Z' && ascii_upper('A') == 'A');
    // The neighbours of the letter ranges and bytes of UTF-8 stay as they are.
    for (const char c : {'@', '[', '`', '{', '0', '-', '\xC3', '\x84', '\xFF', '\0'}) {
        EXPECT_EQ(ascii_lower(c), c) << int(c);
        EXPECT_EQ(ascii_upper(c), c) << int(c);
    }
}

TEST(AsciiCase, EqualsIgnoringAsciiCase) {
    const struct {
        std::string_view a;
        std::string_view b;
        bool equal;
    } cases[] = {
        {"false", "FALSE", true},
        {"UTF-8", "utf-8", true},
        {"HttPs", "https", true},
        {"", "", true},
        {"false", "fals", false},
        {"false", "false ", false},
        {"utf-8", "utf_8", false},
        // '@' and '`' lie just before 'A' and 'a': one position apart, never equal.
        {"@", "`", false},
        {"[", "{", false},
        // Only ASCII letters fold: "Ä" (C3 84) and "ä" (C3 A4) differ.
        {"\xC3\x84", "\xC3\xA4", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(equals_ignoring_ascii_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

} // namespace
} // namespace velk
