#pragma once

// UTF-8 helpers of the tokenizer: decoding one character the way
// sentencepiece does (an invalid byte is one character of its own, read as
// U+FFFD), and repairing text so that every later stage sees valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk::embedding::detail {

inline constexpr char32_t replacement_character = 0xFFFD;
inline constexpr std::string_view replacement_character_utf8 = "\xEF\xBF\xBD";

struct DecodedChar {
    char32_t code_point = 0;
    std::size_t length = 0; // bytes taken from the text, at least 1
    bool valid = false;     // false: an invalid byte, read as U+FFFD
};

// The character that starts at `pos` (pos < text.size()). Overlong forms,
// surrogates and values above U+10FFFF are invalid; an invalid sequence takes
// exactly one byte.
[[nodiscard]] inline DecodedChar decode_utf8(std::string_view text, std::size_t pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const std::size_t left = text.size() - pos;
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    const auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    const auto valid_scalar = [](char32_t cp) {
        return cp < 0xD800 || (cp >= 0xE000 && cp <= 0x10FFFF);
    };
    if ((b0 & 0xE0) == 0xC0 && left >= 2 && continuation(1)) {
        const char32_t cp = ((b0 & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
        if (cp >= 0x80) {
            return {cp, 2, true};
        }
    } else if ((b0 & 0xF0) == 0xE0 && left >= 3 && continuation(1) && continuation(2)) {
        const char32_t cp = ((b0 & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
        if (cp >= 0x800 && valid_scalar(cp)) {
            return {cp, 3, true};
        }
    } else if ((b0 & 0xF8) == 0xF0 && left >= 4 && continuation(1) && continuation(2) &&
               continuation(3)) {
        const char32_t cp = ((b0 & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) |
                            ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
        if (cp >= 0x10000 && valid_scalar(cp)) {
            return {cp, 4, true};
        }
    }
    return {replacement_character, 1, false};
}

// The length in bytes of the character that starts with `lead`, for text
// known to be valid UTF-8.
[[nodiscard]] inline std::size_t utf8_length_of_lead(unsigned char lead) noexcept {
    if (lead < 0x80) {
        return 1;
    }
    if (lead < 0xE0) {
        return 2;
    }
    return lead < 0xF0 ? 3 : 4;
}

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// True when the whole text is valid UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// `text` with every invalid byte replaced by U+FFFD (one replacement per byte,
// as sentencepiece's normalizer does), or nothing when the text is valid
// already, so that valid text is not copied.
[[nodiscard]] std::optional<std::string> repaired_utf8(std::string_view text);

} // namespace velk::embedding::detail
