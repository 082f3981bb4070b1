#include "velk/base/text/ascii.hpp"
#include "velk/base/text/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <climits>
#include <cstdint>

namespace velk {
namespace {

UChar32 to_uchar32(char32_t scalar) noexcept {
    // Values beyond the code space have no properties; keep them out of ICU.
    return scalar <= 0x10FFFF ? static_cast<UChar32>(scalar) : -1;
}

std::string map_ascii(std::string_view text, bool upper) {
    std::string out(text);
    for (char& c : out)
        c = upper ? ascii_upper(c) : ascii_lower(c);
    return out;
}

enum class CaseDirection { Lower, Upper };

std::string map_case(std::string_view text, CaseDirection direction) {
    const bool upper = direction == CaseDirection::Upper;
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        return map_ascii(text, upper); // beyond what ICU's string types hold
    }
    // fromUTF8 replaces malformed sequences by U+FFFD (maximal subparts).
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (upper) {
        unicode.toUpper(icu::Locale::getRoot());
    } else {
        unicode.toLower(icu::Locale::getRoot());
    }
    if (unicode.isBogus()) {
        return map_ascii(text, upper); // ICU ran out of memory
    }
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace

bool is_white_space(char32_t scalar) noexcept {
    return u_hasBinaryProperty(to_uchar32(scalar), UCHAR_WHITE_SPACE) != 0;
}

bool is_alphanumeric(char32_t scalar) noexcept {
    const UChar32 c = to_uchar32(scalar);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) {
        return true;
    }
    switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

namespace {

// The ASCII White_Space characters: tab to carriage return, and space. Nearly
// every byte of real input is ASCII, so this spares the property lookup.
constexpr bool is_ascii_white_space(unsigned char byte) noexcept {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

} // namespace

std::string_view trim_white_space_start(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            if (!is_ascii_white_space(byte))
                break;
            ++pos;
            continue;
        }
        const DecodedScalar decoded = decode_scalar(text, pos);
        if (!decoded.valid || !is_white_space(decoded.scalar))
            break;
        pos += decoded.length;
    }
    return text.substr(pos);
}

std::string_view trim_white_space_end(std::string_view text) noexcept {
    // Walks backwards from the end: a multi-byte scalar is decoded from its
    // lead byte; bytes that do not decode to a well-formed scalar ending
    // exactly at the current end are text (malformed bytes are never white
    // space).
    std::size_t end = text.size();
    while (end > 0) {
        const auto byte = static_cast<unsigned char>(text[end - 1]);
        if (byte < 0x80) {
            if (!is_ascii_white_space(byte))
                break;
            --end;
            continue;
        }
        std::size_t lead = end - 1;
        while (lead > 0 && end - lead < 4 &&
               (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
            --lead;
        }
        const DecodedScalar decoded = decode_scalar(text, lead);
        if (!decoded.valid || lead + decoded.length != end || !is_white_space(decoded.scalar)) {
            break;
        }
        end = lead;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) noexcept {
    return trim_white_space_end(trim_white_space_start(text));
}

std::string to_lower_full(std::string_view text) {
    return map_case(text, CaseDirection::Lower);
}

std::string to_upper_full(std::string_view text) {
    return map_case(text, CaseDirection::Upper);
}

std::string upper_first_scalar(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const std::size_t first = decode_scalar(text, 0).length;
    std::string out = to_upper_full(text.substr(0, first));
    out.append(text.substr(first));
    return out;
}

} // namespace velk
