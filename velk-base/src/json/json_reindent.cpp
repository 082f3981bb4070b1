#include "json/json_reindent.hpp"

#include "velk/base/json/compact_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velk::json {
namespace {

// What a byte outside strings starts.
enum ByteClass : std::uint8_t { Plain, Quote, Open, Close, Comma, Colon };

constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> classes{};
    classes['"'] = Quote;
    classes['{'] = Open;
    classes['['] = Open;
    classes['}'] = Close;
    classes[']'] = Close;
    classes[','] = Comma;
    classes[':'] = Colon;
    return classes;
}();

ByteClass class_of(char byte) {
    return static_cast<ByteClass>(byte_classes[static_cast<unsigned char>(byte)]);
}

// Short tokens and line breaks are copied in blocks of this size, past
// their end; what follows overwrites the rest. Every round keeps this much
// room beyond what it writes.
constexpr std::size_t block = 32;
static_assert(block <= compact_text_detail::short_text,
              "copy_short copies at most short_text bytes");

// The most any bracket, comma or colon writes at `depth` (the bracket, the
// line feed and the indentation one level further in), with the block room.
std::size_t mark_room(std::size_t depth) {
    return 2 * depth + 4 + block;
}

// A line feed and the indentation of the levels a block holds.
constexpr std::size_t block_levels = (block - 1) / 2;
constexpr std::array<char, block> line_block = [] {
    std::array<char, block> line{};
    line.fill(' ');
    line[0] = '\n';
    return line;
}();

char* line_break(char* out, std::size_t depth) {
    if (depth <= block_levels) {
        std::memcpy(out, line_block.data(), block);
        return out + 1 + 2 * depth;
    }
    *out++ = '\n';
    std::memset(out, ' ', 2 * depth);
    return out + 2 * depth;
}

// Where the layout stands between rounds: a round stops before a token that
// does not fit its room, and the next round, with room for it, goes on there.
struct Cursor {
    const char* at;
    const char* end;
    std::size_t outer_depth;
    std::size_t depth;
    // The room the token that did not fit needs.
    std::size_t wanted = 0;
};

std::uint64_t load_word(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Marks the bytes of `word` that equal `byte`: the lowest mark is exact,
// marks above it may be false.
std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    const std::uint64_t diff = word ^ (ones * byte);
    return (diff - ones) & ~diff & (ones << 7);
}

// The end of the string whose opening quote is at `open`: just after its
// closing quote, or `end` for a string that does not end. A backslash takes
// the byte after it along.
const char* string_end(const char* open, const char* end) {
    const char* at = open + 1;
    // Most strings of a context are short: a block of bytes at a time to the
    // first quote or backslash.
#if defined(__SSE2__)
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const auto marks = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                           _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')))));
        if (marks == 0) {
            at += 16;
            continue;
        }
        at += std::countr_zero(marks);
        if (*at == '"')
            return at + 1;
        if (end - at <= 2)
            return end;
        at += 2;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        while (end - at >= 8) {
            const std::uint64_t word = load_word(at);
            const std::uint64_t marks = bytes_equal(word, '"') | bytes_equal(word, '\\');
            if (marks == 0) {
                at += 8;
                continue;
            }
            at += std::countr_zero(marks) / 8;
            if (*at == '"')
                return at + 1;
            if (end - at <= 2)
                return end;
            at += 2;
        }
    }
    while (at != end) {
        if (*at == '"')
            return at + 1;
        if (*at == '\\' && ++at == end)
            break;
        ++at;
    }
    return end;
}

// Lays out the tokens from the cursor into [out, limit) while they fit and
// returns the end of what it wrote. Strings, numbers and literals go in as
// one copy each.
char* lay_out(Cursor& cursor, char* out, char* const limit) {
    const char* at = cursor.at;
    const char* const end = cursor.end;
    std::size_t depth = cursor.depth;
    while (at != end) {
        const auto room = static_cast<std::size_t>(limit - out);
        if (room < mark_room(depth)) {
            cursor.wanted = mark_room(depth);
            break;
        }
        const char byte = *at;
        const ByteClass byte_class = class_of(byte);
        if (byte_class == Plain || byte_class == Quote) {
            const char* token_end;
            if (byte_class == Quote) {
                token_end = string_end(at, end);
            } else {
                token_end = at + 1;
                while (token_end != end && class_of(*token_end) == Plain)
                    ++token_end;
            }
            const auto length = static_cast<std::size_t>(token_end - at);
            if (length <= block && static_cast<std::size_t>(end - at) >= block) {
                std::memcpy(out, at, block);
            } else if (length <= block) {
                // Near the end of the text, where a whole block would read
                // past it.
                compact_text_detail::copy_short(out, at, length);
            } else if (room >= length + 2) {
                std::memcpy(out, at, length);
            } else {
                cursor.wanted = length + mark_room(depth);
                break;
            }
            out += length;
            at = token_end;
            // A key's colon, or a value's comma with the next line, goes in
            // with it.
            if (at != end) {
                if (*at == ':') {
                    *out++ = ':';
                    *out++ = ' ';
                    ++at;
                } else if (*at == ',' &&
                           static_cast<std::size_t>(limit - out) >= mark_room(depth)) {
                    *out++ = ',';
                    out = line_break(out, depth);
                    ++at;
                }
            }
            continue;
        }
        switch (byte_class) {
        case Open: {
            const char closer = byte == '{' ? '}' : ']';
            if (at + 1 != end && at[1] == closer) {
                *out++ = byte;
                *out++ = closer;
                at += 2;
                continue;
            }
            *out++ = byte;
            out = line_break(out, ++depth);
            break;
        }
        case Close:
            if (depth > cursor.outer_depth)
                --depth;
            out = line_break(out, depth);
            *out++ = byte;
            break;
        case Comma:
            *out++ = ',';
            out = line_break(out, depth);
            break;
        default: // Colon
            *out++ = ':';
            *out++ = ' ';
            break;
        }
        ++at;
    }
    cursor.at = at;
    cursor.depth = depth;
    return out;
}

} // namespace

void append_reindented(std::string& out, std::string_view compact, std::size_t depth) {
    Cursor cursor{compact.data(), compact.data() + compact.size(), depth, depth};
    // Enough for a usual context in one round (a line for every eight bytes
    // or so); deeper or denser text takes more rounds.
    std::size_t room = compact.size() + compact.size() / 8 * (2 * depth + 2) + mark_room(depth);
    while (cursor.at != cursor.end) {
        const std::size_t used = out.size();
        out.resize_and_overwrite(used + room, [&](char* data, std::size_t) {
            return static_cast<std::size_t>(lay_out(cursor, data + used, data + used + room) -
                                            data);
        });
        room = std::max(2 * room, cursor.wanted + static_cast<std::size_t>(cursor.end - cursor.at));
    }
}

} // namespace velk::json
