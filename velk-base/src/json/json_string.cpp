#include "velk/base/json/json_writer.hpp"
#include "velk/base/text/text.hpp"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velk::json {
namespace {

constexpr std::string_view replacement_utf8 = "\xEF\xBF\xBD";
constexpr char hex_digits[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned char byte) {
    switch (byte) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        out += "\\u00";
        out += hex_digits[byte >> 4];
        out += hex_digits[byte & 0x0F];
        return;
    }
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t copied = 0; // bytes of `text` already in `out`
    std::size_t pos = 0;
    while (pos < text.size()) {
#if defined(__SSE2__)
        // Runs of printable ASCII are copied as they are, 16 bytes a step.
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        while (pos + 16 <= text.size()) {
            const __m128i chunk =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
            // Signed compare: below 0x20 or 0x80 and above.
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                _mm_cmplt_epi8(chunk, space));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
            if (mask != 0) {
                pos += static_cast<std::size_t>(std::countr_zero(mask));
                break;
            }
            pos += 16;
        }
        if (pos >= text.size()) {
            break;
        }
#endif
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
            ++pos;
            continue;
        }
        if (byte >= 0x80) {
            const DecodedScalar scalar = decode_scalar(text, pos);
            if (scalar.valid) {
                pos += scalar.length;
                continue;
            }
            out.append(text, copied, pos - copied);
            out += replacement_utf8;
            pos += scalar.length;
            copied = pos;
            continue;
        }
        out.append(text, copied, pos - copied);
        append_escape(out, byte);
        ++pos;
        copied = pos;
    }
    out.append(text, copied, pos - copied);
    out += '"';
}

} // namespace velk::json
