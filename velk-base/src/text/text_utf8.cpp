/*
 * Converts between UTF-8 bytes and Unicode scalars, one scalar at a time. decode_scalar makes all
 * the checks; validating, counting, cutting and iterating step through the text by the length it
 * reports. Inside the text that length is at least 1 even for malformed bytes, so those loops end.
 * append_utf8 goes the other way, from a scalar to bytes.
 */
#include "velk/base/text/text.hpp"

#include <cstdint>

namespace velk {
namespace {

constexpr DecodedScalar malformed(std::size_t length) noexcept {
    return {replacement_character, length, false};
}

} // namespace

DecodedScalar decode_scalar(std::string_view text, std::size_t pos) noexcept {
    if (pos >= text.size()) {
        return {};
    }
    const auto byte_at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte_at(pos);
    if (lead < 0x80) {
        return {lead, 1, true};
    }

    // Sequence length, payload bits of the lead byte and the range allowed
    // for the second byte; the narrowed ranges exclude overlong forms,
    // surrogates and values above U+10FFFF.
    std::size_t length = 0;
    char32_t scalar = 0;
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0Fu;
        // E0 9F BF would give U+07FF, which fits in two bytes, so the second byte starts at A0.
        if (lead == 0xE0) {
            second_low = 0xA0;
        } else if (lead == 0xED) {
            // ED A0 80 would give U+D800, the first surrogate.
            second_high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07u;
        if (lead == 0xF0) {
            second_low = 0x90;
        } else if (lead == 0xF4) {
            // F4 90 80 80 would give 0x110000, one past the last scalar.
            second_high = 0x8F;
        }
    } else {
        return malformed(1); // stray continuation byte, C0, C1 or F5..FF
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= text.size()) {
            return malformed(i);
        }
        const std::uint8_t byte = byte_at(pos + i);
        const std::uint8_t low = i == 1 ? second_low : 0x80;
        const std::uint8_t high = i == 1 ? second_high : 0xBF;
        // The offending byte is not consumed, as it may start a sequence of its own: E2 82 41
        // yields a malformed length of 2, then 'A'.
        if (byte < low || byte > high) {
            return malformed(i);
        }
        // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
        scalar = (scalar << 6) | (byte & 0x3Fu);
    }
    return {scalar, length, true};
}

bool is_valid_utf8(std::string_view text) noexcept {
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedScalar decoded = decode_scalar(text, pos);
        if (!decoded.valid) {
            return false;
        }
        pos += decoded.length;
    }
    return true;
}

// Malformed bytes come back as replacement_character, just like one encoded in the text; callers
// who must tell them apart need decode_scalar's valid flag.
std::optional<char32_t> next_scalar(std::string_view text, std::size_t& pos) noexcept {
    if (pos >= text.size()) {
        return std::nullopt;
    }
    const DecodedScalar decoded = decode_scalar(text, pos);
    pos += decoded.length;
    return decoded.scalar;
}

void append_utf8(std::string& out, char32_t scalar) {
    // Surrogates and values past U+10FFFF have no UTF-8 form, so they are swapped before the
    // length is chosen.
    if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) {
        scalar = replacement_character;
    }
    const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (scalar < 0x80) {
        put(scalar);
    } else if (scalar < 0x800) {
        put(0xC0 | (scalar >> 6));
        put(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
        put(0xE0 | (scalar >> 12));
        put(0x80 | ((scalar >> 6) & 0x3F));
        put(0x80 | (scalar & 0x3F));
    } else {
        put(0xF0 | (scalar >> 18));
        put(0x80 | ((scalar >> 12) & 0x3F));
        put(0x80 | ((scalar >> 6) & 0x3F));
        put(0x80 | (scalar & 0x3F));
    }
}

std::size_t count_scalars(std::string_view text) noexcept {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        pos += decode_scalar(text, pos).length;
    }
    return count;
}

// The cut never splits a well-formed sequence, and a count beyond the text's scalars returns all
// of it. The result views the caller's bytes.
std::string_view take_scalars(std::string_view text, std::size_t count) noexcept {
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
        pos += decode_scalar(text, pos).length;
    }
    return text.substr(0, pos);
}

Utf8Scalars::Iterator::Iterator(std::string_view text, std::size_t pos) noexcept
    : text_(text), pos_(pos < text.size() ? pos : text.size()) {
    decode();
}

Utf8Scalars::Iterator& Utf8Scalars::Iterator::operator++() noexcept {
    // The step uses the length of the scalar being left, so current_ must match pos_ until
    // decode() refreshes it.
    pos_ += current_.length;
    decode();
    return *this;
}

void Utf8Scalars::Iterator::decode() noexcept {
    current_ = pos_ < text_.size() ? decode_scalar(text_, pos_) : DecodedScalar{};
}

} // namespace velk
