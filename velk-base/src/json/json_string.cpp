#include "json/json_append.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/base/text/text.hpp"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velk::json {
namespace {

constexpr std::string_view replacement_utf8 = "\xEF\xBF\xBD";
constexpr char hex_digits[] = "0123456789abcdef";

// The bytes that end a run copied as it is: the quote, the backslash, control
// characters and every byte of 0x80 and above (a UTF-8 sequence is checked
// before it is copied).
constexpr std::array<bool, 256> run_stops = [] {
    std::array<bool, 256> stops{};
    for (std::size_t byte = 0; byte < stops.size(); ++byte)
        stops[byte] = byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\';
    return stops;
}();

// Strings at least this long are scanned 16 bytes a step; shorter ones (most
// keys) byte by byte, which costs less than setting up the blocks.
constexpr std::size_t block_size = 16;

#if defined(__SSE2__)
unsigned stop_mask(const char* at) noexcept {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Signed compare: below 0x20 or 0x80 and above.
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')),
                                                      _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\'))),
                                         _mm_cmplt_epi8(chunk, _mm_set1_epi8(0x20)));
    return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

// Offset of the first stop byte at or after `pos`, or the size of `text`.
std::size_t run_end(std::string_view text, std::size_t pos) noexcept {
    const char* data = text.data();
    const std::size_t size = text.size();
#if defined(__SSE2__)
    if (size >= block_size) {
        while (pos + block_size <= size) {
            if (const unsigned mask = stop_mask(data + pos); mask != 0)
                return pos + static_cast<std::size_t>(std::countr_zero(mask));
            pos += block_size;
        }
        if (pos == size)
            return size;
        // The last block ends at the end of the text and overlaps bytes
        // already found clean: those bits are shifted out.
        const std::size_t overlap = block_size - (size - pos);
        const unsigned mask = stop_mask(data + size - block_size) >> overlap;
        return mask != 0 ? pos + static_cast<std::size_t>(std::countr_zero(mask)) : size;
    }
#endif
    while (pos < size && !run_stops[static_cast<unsigned char>(data[pos])])
        ++pos;
    return pos;
}

void append_escape(std::string& out, unsigned char byte) {
    switch (byte) {
    case '"':
        out.append("\\\"", 2);
        return;
    case '\\':
        out.append("\\\\", 2);
        return;
    case '\b':
        out.append("\\b", 2);
        return;
    case '\f':
        out.append("\\f", 2);
        return;
    case '\n':
        out.append("\\n", 2);
        return;
    case '\r':
        out.append("\\r", 2);
        return;
    case '\t':
        out.append("\\t", 2);
        return;
    default: {
        const char escape[] = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0x0F]};
        out.append(escape, sizeof escape);
        return;
    }
    }
}

bool is_continuation(unsigned char byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

// The text between the quotes of a string whose first stop byte is at `pos`
// (below its size).
void append_escaped(std::string& out, std::string_view text, std::size_t pos) {
    // Room for the text is taken once, and escapes grow the string as they
    // come.
    out.reserve(out.size() + text.size() + 2);
    std::size_t copied = 0; // bytes of `text` already in `out`
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x80) {
            // Two-byte sequences (Latin, Greek, Cyrillic...) are always
            // well-formed with a lead of C2 to DF and one continuation byte.
            if (byte >= 0xC2 && byte <= 0xDF && pos + 1 < text.size() &&
                is_continuation(static_cast<unsigned char>(text[pos + 1]))) {
                pos = run_end(text, pos + 2);
                continue;
            }
            // Three-byte sequences (the rest of the BMP): E0 needs A0 to BF
            // next, ED 80 to 9F (no surrogates), the other leads 80 to BF.
            if (byte >= 0xE0 && byte <= 0xEF && pos + 2 < text.size()) {
                const auto second = static_cast<unsigned char>(text[pos + 1]);
                const unsigned char low = byte == 0xE0 ? 0xA0 : 0x80;
                const unsigned char high = byte == 0xED ? 0x9F : 0xBF;
                if (second >= low && second <= high &&
                    is_continuation(static_cast<unsigned char>(text[pos + 2]))) {
                    pos = run_end(text, pos + 3);
                    continue;
                }
            }
            const DecodedScalar scalar = decode_scalar(text, pos);
            if (!scalar.valid) {
                out.append(text.data() + copied, pos - copied);
                out.append(replacement_utf8);
                copied = pos + scalar.length;
            }
            pos = run_end(text, pos + scalar.length);
            continue;
        }
        out.append(text.data() + copied, pos - copied);
        append_escape(out, byte);
        copied = pos + 1;
        pos = run_end(text, pos + 1);
    }
    out.append(text.data() + copied, text.size() - copied);
}

char* put_bytes(char* at, std::string_view bytes) noexcept {
    // Separators and colons: a byte or two, not worth a call.
    for (const char byte : bytes)
        *at++ = byte;
    return at;
}

} // namespace

void append_json_string(std::string& out, std::string_view lead, std::string_view text,
                        std::string_view tail) {
    const std::size_t stop = run_end(text, 0);
    if (stop == text.size()) {
        append_at_most(out, lead.size() + text.size() + tail.size() + 2, [&](char* at) {
            at = put_bytes(at, lead);
            *at++ = '"';
            if (!text.empty()) // an empty view may have no data at all
                std::memcpy(at, text.data(), text.size());
            at += text.size();
            *at++ = '"';
            return put_bytes(at, tail);
        });
        return;
    }
    out.append(lead);
    out += '"';
    append_escaped(out, text, stop);
    out += '"';
    out.append(tail);
}

void append_json_string(std::string& out, std::string_view text) {
    append_json_string(out, {}, text, {});
}

} // namespace velk::json
