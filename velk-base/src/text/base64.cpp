/*
 * Encodes bytes as padded Base64 and decodes it strictly. The decoding table is built at compile
 * time from the encoder's alphabet, so the two directions cannot drift apart. Decoding checks
 * length, characters and padding before it produces bytes, then the leftover bits, so each byte
 * sequence has just one accepted spelling.
 */
#include "velk/base/text/base64.hpp"

#include <array>

namespace velk {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Real entries are 0 to 63, so this marker cannot collide with one.
constexpr std::uint8_t not_in_alphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> decode_table = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(not_in_alphabet);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}();

} // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += alphabet[(group >> 18) & 0x3F];
        out += alphabet[(group >> 12) & 0x3F];
        out += alphabet[(group >> 6) & 0x3F];
        out += alphabet[group & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    // One byte fills two characters, the second padded with four zero bits: "M" (0x4D) splits into
    // 19 and 16, giving "TQ==".
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        out += alphabet[(group >> 18) & 0x3F];
        out += alphabet[(group >> 12) & 0x3F];
        out += "==";
    } else if (rest == 2) {
        // Two bytes fill three characters with two zero bits at the end: "Ma" becomes "TWE=".
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += alphabet[(group >> 18) & 0x3F];
        out += alphabet[(group >> 12) & 0x3F];
        out += alphabet[(group >> 6) & 0x3F];
        out += '=';
    }
    return out;
}

std::string base64_encode(std::string_view text) {
    return base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::unexpected(Base64Error::Length);
    }
    // "=" may stand only as the last one or two characters.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    const std::string_view data = text.substr(0, text.size() - padding);
    for (const char c : data) {
        // Without the cast, a byte from 0x80 up could be a negative char and index outside the
        // table.
        if (decode_table[static_cast<unsigned char>(c)] == not_in_alphabet) {
            // An '=' still in the data stands too early, as in "A=BC", and so counts as a padding
            // error rather than a foreign character.
            return std::unexpected(c == '=' ? Base64Error::Padding : Base64Error::Character);
        }
    }
    // A final group needs at least two data characters ("A===" is no group).
    if (data.size() % 4 == 1) {
        return std::unexpected(Base64Error::Padding);
    }

    std::vector<std::uint8_t> out;
    out.reserve(data.size() / 4 * 3 + 2);
    // Holds the bits not yet written, fewer than 8 between characters. For "TWE=", T and W make 12
    // bits: 0x4D goes out and 4 bits stay; E makes 10, so 0x61 goes out and 2 zero bits remain.
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (const char c : data) {
        bits = (bits << 6) | decode_table[static_cast<unsigned char>(c)];
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> bit_count));
            bits &= (1U << bit_count) - 1;
        }
    }
    // What is left over (2 bits after "xxx=", 4 after "xx==") carries no data.
    if (bits != 0) {
        // Without this check "TQ==" and "TR==" would both decode to "M".
        return std::unexpected(Base64Error::Padding);
    }
    return out;
}

} // namespace velk
