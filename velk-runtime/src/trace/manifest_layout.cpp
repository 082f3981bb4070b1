#include "trace/manifest_layout.hpp"

#include "velk/base/json/json_writer.hpp"
#include "velk/base/text/text.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velk::trace_detail {
namespace {

using detail::ManifestFieldSpans;

constexpr std::size_t none = std::string_view::npos;

constexpr std::string_view null_value = "null";

// The bytes inside a string literal that need a closer look: the quote, the
// backslash, control characters and every byte of 0x80 and above. All others
// the writer copies as they are.
constexpr std::array<bool, 256> stops = [] {
    std::array<bool, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte)
        table[byte] = byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\';
    return table;
}();

constexpr std::size_t block_size = 16;

// Offset of the first stop byte at or after `pos`, or the size of `text`.
std::size_t next_stop(std::string_view text, std::size_t pos) noexcept {
    const char* data = text.data();
#if defined(__SSE2__)
    // Run ids and file names are longer than a block: most literals end in
    // their third block at the latest.
    while (pos + block_size <= text.size()) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        // Signed compare: below 0x20 or 0x80 and above.
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')),
                                      _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\'))),
                         _mm_cmplt_epi8(chunk, _mm_set1_epi8(0x20)));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special)); mask != 0)
            return pos + static_cast<std::size_t>(std::countr_zero(mask));
        pos += block_size;
    }
#endif
    while (pos < text.size() && !stops[static_cast<unsigned char>(data[pos])])
        ++pos;
    return pos;
}

// The length of the escape at `pos` when the writer writes that escape (the
// short forms, other control characters as \u00xx in lowercase), else 0:
// "\/" or "\u0041" read as other text than they are written.
std::size_t written_escape_length(std::string_view text, std::size_t pos) noexcept {
    if (pos + 1 >= text.size())
        return 0;
    switch (text[pos + 1]) {
    case '"':
    case '\\':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
        return 2;
    case 'u':
        break;
    default:
        return 0;
    }
    if (pos + 6 > text.size() || text[pos + 2] != '0' || text[pos + 3] != '0')
        return 0;
    const char high = text[pos + 4];
    const char low = text[pos + 5];
    if (high != '0' && high != '1')
        return 0;
    int value = (high - '0') * 16;
    if (low >= '0' && low <= '9')
        value += low - '0';
    else if (low >= 'a' && low <= 'f')
        value += low - 'a' + 10;
    else
        return 0;
    const bool has_short_form =
        value == '\b' || value == '\f' || value == '\n' || value == '\r' || value == '\t';
    return has_short_form ? 0 : 6;
}

// The length of the well-formed UTF-8 sequence at `pos`, else 0. The writer
// copies such sequences as they are.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) noexcept {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || pos + length > text.size() || !is_valid_utf8(text.substr(pos, length)))
        return 0;
    return length;
}

// The offset just past the string literal that opens at `pos`, when the
// writer writes its value exactly so; else none.
std::size_t end_of_literal(std::string_view text, std::size_t pos) noexcept {
    if (pos >= text.size() || text[pos] != '"')
        return none;
    ++pos;
    while (true) {
        pos = next_stop(text, pos);
        if (pos >= text.size())
            return none;
        const auto byte = static_cast<unsigned char>(text[pos]);
        std::size_t length = 0;
        if (byte == '"')
            return pos + 1;
        if (byte == '\\')
            length = written_escape_length(text, pos);
        else if (byte >= 0x80)
            length = utf8_sequence_length(text, pos);
        if (length == 0)
            return none;
        pos += length;
    }
}

// Takes the piece of the layout `piece` at `pos`. Inlined with a constant
// piece, the comparison is a few loads instead of a call.
inline bool takes(std::string_view text, std::size_t& pos, std::string_view piece) noexcept {
    if (text.size() - pos < piece.size() ||
        std::memcmp(text.data() + pos, piece.data(), piece.size()) != 0)
        return false;
    pos += piece.size();
    return true;
}

// Takes the head and the value of field `k` of an entry.
template <std::size_t k>
bool takes_field(std::string_view text, std::size_t& pos, ManifestFieldSpans& fields) noexcept {
    if (!takes(text, pos, entry_field_heads[k]))
        return false;
    fields.begin[k] = static_cast<std::uint32_t>(pos);
    if constexpr (k == manifest_field_count - 1) {
        if (takes(text, pos, null_value)) {
            fields.end[k] = static_cast<std::uint32_t>(pos);
            return true;
        }
    }
    pos = end_of_literal(text, pos);
    fields.end[k] = static_cast<std::uint32_t>(pos);
    return pos != none;
}

// The smallest entry: every value an empty string, and its separator.
constexpr std::size_t min_entry_size = [] {
    std::size_t size = entry_close.size() + manifest_between.size();
    for (std::string_view head : entry_field_heads)
        size += head.size() + 2;
    return size;
}();

} // namespace

void append_manifest_entry(std::string& out, const ManifestEntry& entry) {
    const std::string* const values[] = {&entry.run_id, &entry.started_at, &entry.status,
                                         &entry.flow_id};
    for (std::size_t k = 0; k < std::size(values); ++k) {
        out += entry_field_heads[k];
        json::append_json_string(out, *values[k]);
    }
    out += entry_field_heads[manifest_field_count - 1];
    if (entry.file) {
        json::append_json_string(out, *entry.file);
    } else {
        out += "null";
    }
    out += entry_close;
}

// Only the escapes the writer writes are found in such a literal.
std::string value_of_written_literal(std::string_view literal) {
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    std::string value;
    value.reserve(inner.size());
    std::size_t pos = 0;
    while (pos < inner.size()) {
        const std::size_t escape = inner.find('\\', pos);
        value.append(inner.substr(pos, escape - pos));
        if (escape == none)
            break;
        const char kind = inner[escape + 1];
        pos = escape + 2;
        switch (kind) {
        case 'b':
            value += '\b';
            break;
        case 'f':
            value += '\f';
            break;
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        case 't':
            value += '\t';
            break;
        case 'u': {
            const char low = inner[escape + 5];
            const int digit = low <= '9' ? low - '0' : low - 'a' + 10;
            value += static_cast<char>((inner[escape + 4] - '0') * 16 + digit);
            pos = escape + 6;
            break;
        }
        default: // the quote and the backslash
            value += kind;
            break;
        }
    }
    return value;
}

std::optional<std::vector<ManifestFieldSpans>> find_manifest_layout(std::string_view text) {
    std::vector<ManifestFieldSpans> entries;
    if (text == manifest_empty)
        return entries;
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    std::size_t pos = 0;
    if (!takes(text, pos, manifest_open))
        return std::nullopt;
    entries.reserve(text.size() / min_entry_size + 1);
    while (true) {
        ManifestFieldSpans& fields = entries.emplace_back();
        const bool whole = takes_field<0>(text, pos, fields) && takes_field<1>(text, pos, fields) &&
                           takes_field<2>(text, pos, fields) && takes_field<3>(text, pos, fields) &&
                           takes_field<4>(text, pos, fields) && takes(text, pos, entry_close);
        if (!whole)
            return std::nullopt;
        if (text.size() - pos == manifest_close.size() && takes(text, pos, manifest_close))
            return entries;
        if (!takes(text, pos, manifest_between))
            return std::nullopt;
    }
}

} // namespace velk::trace_detail
