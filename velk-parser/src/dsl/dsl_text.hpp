#pragma once

// White-space helpers of the flow-language reader: short names for the
// Unicode White_Space trims of velk-base, and the first blank of a statement.

#include "velk/base/text/text.hpp"

#include <cstddef>
#include <string_view>

namespace velk::dsl::ws {

// True for the ASCII White_Space characters: tab to carriage return, space.
[[nodiscard]] constexpr bool is_ascii_space(unsigned char byte) noexcept {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Trimming by the Unicode White_Space property, as everywhere in the reader.
[[nodiscard]] inline std::string_view trim_start(std::string_view text) noexcept {
    return trim_white_space_start(text);
}

[[nodiscard]] inline std::string_view trim_end(std::string_view text) noexcept {
    return trim_white_space_end(text);
}

[[nodiscard]] inline std::string_view trim(std::string_view text) noexcept {
    return trim_white_space(text);
}

// Bytes of White_Space at the start of `text`.
[[nodiscard]] inline std::size_t leading(std::string_view text) noexcept {
    return text.size() - trim_start(text).size();
}

// Byte position of the first White_Space scalar in `text`, or its size.
[[nodiscard]] inline std::size_t first_space(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            if (is_ascii_space(byte))
                return pos;
            ++pos;
            continue;
        }
        const DecodedScalar decoded = decode_scalar(text, pos);
        if (decoded.valid && is_white_space(decoded.scalar))
            return pos;
        pos += decoded.length;
    }
    return text.size();
}

} // namespace velk::dsl::ws
