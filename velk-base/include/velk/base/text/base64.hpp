#pragma once

// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4).
//
// Encoding always pads. Decoding is strict, so that every byte sequence has
// exactly one accepted text:
//   - the length must be a multiple of four (padding is never optional);
//   - only the 64 alphabet characters, and "=" as the last one or two
//     characters, may appear: no white space, no line breaks, no URL-safe
//     alphabet;
//   - the bits of the last data character that carry no data must be zero.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

enum class Base64Error : std::uint8_t {
    Length,    // not a multiple of four characters
    Character, // a character outside the alphabet
    Padding,   // "=" out of place, or padding bits that are not zero
};

[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);
// The bytes of `text`, unchanged.
[[nodiscard]] std::string base64_encode(std::string_view text);

[[nodiscard]] std::expected<std::vector<std::uint8_t>, Base64Error>
base64_decode(std::string_view text);

} // namespace velk
