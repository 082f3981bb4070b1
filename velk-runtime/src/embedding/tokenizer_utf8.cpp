/*
 * Checks and repairs UTF-8 by measuring runs of valid text. Repair copies each run whole and puts
 * a replacement character between runs for each invalid byte.
 */
#include "embedding/tokenizer_utf8.hpp"

namespace velk::embedding::detail {

namespace {

// The length of the valid prefix of `text` that starts at `pos`.
std::size_t valid_run(std::string_view text, std::size_t pos) noexcept {
    const std::size_t start = pos;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const DecodedChar c = decode_utf8(text, pos);
        if (!c.valid) {
            break;
        }
        pos += c.length;
    }
    return pos - start;
}

} // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    return valid_run(text, 0) == text.size();
}

std::optional<std::string> repaired_utf8(std::string_view text) {
    std::size_t pos = valid_run(text, 0);
    if (pos == text.size()) {
        return std::nullopt;
    }
    std::string out;
    // A replacement is two bytes longer than the byte it stands for, so the extra 16 cover eight
    // of them.
    out.reserve(text.size() + 16);
    out.append(text.substr(0, pos));
    while (pos < text.size()) {
        // text[pos] is an invalid byte.
        out.append(replacement_character_utf8);
        ++pos;
        // May be zero: "a\xE2\x82z" becomes "a", two replacement characters, then "z".
        const std::size_t run = valid_run(text, pos);
        out.append(text.substr(pos, run));
        pos += run;
    }
    return out;
}

} // namespace velk::embedding::detail
