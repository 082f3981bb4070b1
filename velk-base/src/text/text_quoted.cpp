#include "velk/base/text/text.hpp"

#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <cstdint>

namespace velk {
namespace {

// Scalars that would not show as themselves: controls, format characters,
// surrogates, private use, unassigned code points, and every separator
// except the plain space.
bool prints_as_itself(char32_t scalar) noexcept {
    // The plain space is itself a U_SPACE_SEPARATOR, so it must pass before the switch; a no-break
    // space is escaped.
    if (scalar == U' ') {
        return true;
    }
    switch (u_charType(static_cast<UChar32>(scalar))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
        return false;
    default:
        return true;
    }
}

void append_code_point_escape(std::string& out, char32_t scalar) {
    std::array<char, 8> hex{};
    const auto [end, ec] =
        std::to_chars(hex.data(), hex.data() + hex.size(), static_cast<std::uint32_t>(scalar), 16);
    (void)ec; // at most 6 digits
    out += "\\u{";
    out.append(hex.data(), end);
    out += '}';
}

} // namespace

std::string quoted_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedScalar decoded = decode_scalar(text, pos);
        const char32_t scalar = decoded.scalar;
        if (!decoded.valid) {
            // The escape marks malformed bytes: a replacement character really present in the text
            // is a printable symbol and is copied unescaped.
            append_code_point_escape(out, replacement_character);
        } else if (scalar == U'"') {
            out += "\\\"";
        } else if (scalar == U'\\') {
            out += "\\\\";
        } else if (scalar == U'\t') {
            out += "\\t";
        } else if (scalar == U'\r') {
            out += "\\r";
        } else if (scalar == U'\n') {
            out += "\\n";
        } else if (scalar == 0) {
            out += "\\0";
        } else if (!prints_as_itself(scalar)) {
            append_code_point_escape(out, scalar);
        } else {
            out.append(text, pos, decoded.length);
        }
        pos += decoded.length;
    }
    out += '"';
    return out;
}

} // namespace velk
