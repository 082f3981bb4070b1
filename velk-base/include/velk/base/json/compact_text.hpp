#pragma once

// A compact JSON writer for records written very often (a run's events and
// trace records, one per element): the same bytes as JsonWriter in the
// compact layout for the same calls, appended to a string the caller owns
// and reuses, so writing a record takes no allocation once the string has
// grown to its size.
//
//   std::string line;                  // kept from record to record
//   line.clear();
//   CompactText t(line);
//   t.begin_object();
//   t.literal_key("step_index"); t.integer(12);
//   t.end_object();
//   t.finish();                        // `line` is the record now
//
// The string is grown ahead of the writing and written through a pointer;
// until finish() (or the destructor) it may hold bytes past the text. The
// caller keeps the grammar as with JsonWriter.
//
// The common paths are defined here so that they are inlined into the
// writing code: a token is then a few stores, with the write position kept
// in a register from one token to the next. Escapes, floats and growing the
// string are out of line.

#include "velk/base/json/json_value.hpp"
#include "velk/base/json/json_writer.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velk::json {

namespace compact_text_detail {

// Strings, keys and compact values up to this long are checked and copied
// in place in words; longer ones are left to the string code's block scan
// and memcpy.
inline constexpr std::size_t short_text = 32;

inline constexpr std::uint64_t byte_ones = 0x0101010101010101;
inline constexpr std::uint64_t byte_highs = byte_ones * 0x80;

// Nonzero when some byte of `word` is below `limit` (at most 0x80). Borrows
// may mark more bytes than that one, never a word without it.
constexpr std::uint64_t below(std::uint64_t word, std::uint64_t limit) noexcept {
    return (word - byte_ones * limit) & ~word & byte_highs;
}

// Nonzero when some byte of `word` needs an escape or a UTF-8 check: a
// control character, the quote, the backslash or a byte of 0x80 and above.
constexpr std::uint64_t stops(std::uint64_t word) noexcept {
    return (word & byte_highs) | below(word, 0x20) | below(word ^ (byte_ones * '"'), 1) |
           below(word ^ (byte_ones * '\\'), 1);
}

template <class Word>
Word load(const char* from) noexcept {
    Word word;
    std::memcpy(&word, from, sizeof word);
    return word;
}

template <class Word>
void store(char* to, Word word) noexcept {
    std::memcpy(to, &word, sizeof word);
}

// Copies the `n` bytes (at most short_text) at `from` to `to` when none of
// them needs an escape and returns true; else returns false, having written
// nothing. Pieces overlap instead of looping over the tail, and every piece
// is read before any is written, so `from` may overlap `to`.
[[gnu::always_inline]] inline bool copy_clean(char* to, const char* from, std::size_t n) noexcept {
    if (n >= 16) {
        const auto a = load<std::uint64_t>(from);
        const auto b = load<std::uint64_t>(from + 8);
        const auto c = load<std::uint64_t>(from + n - 16);
        const auto d = load<std::uint64_t>(from + n - 8);
        if ((stops(a) | stops(b) | stops(c) | stops(d)) != 0)
            return false;
        store(to, a);
        store(to + 8, b);
        store(to + n - 16, c);
        store(to + n - 8, d);
        return true;
    }
    if (n >= 8) {
        const auto a = load<std::uint64_t>(from);
        const auto b = load<std::uint64_t>(from + n - 8);
        if ((stops(a) | stops(b)) != 0)
            return false;
        store(to, a);
        store(to + n - 8, b);
        return true;
    }
    if (n >= 4) {
        const auto a = load<std::uint32_t>(from);
        const auto b = load<std::uint32_t>(from + n - 4);
        if (stops(a | std::uint64_t{b} << 32) != 0)
            return false;
        store(to, a);
        store(to + n - 4, b);
        return true;
    }
    if (n != 0) {
        const auto a = static_cast<unsigned char>(from[0]);
        const auto b = static_cast<unsigned char>(from[n / 2]);
        const auto c = static_cast<unsigned char>(from[n - 1]);
        // The bytes not taken are filled with a plain one ('a').
        if (stops(0x6161616161000000 | a | std::uint64_t{b} << 8 | std::uint64_t{c} << 16) != 0)
            return false;
        to[0] = static_cast<char>(a);
        to[n / 2] = static_cast<char>(b);
        to[n - 1] = static_cast<char>(c);
    }
    return true;
}

// Copies `n` bytes (at most short_text) that need no check; `from` may
// overlap `to`.
[[gnu::always_inline]] inline void copy_short(char* to, const char* from, std::size_t n) noexcept {
    if (n >= 16) {
        const auto a = load<std::uint64_t>(from);
        const auto b = load<std::uint64_t>(from + 8);
        const auto c = load<std::uint64_t>(from + n - 16);
        const auto d = load<std::uint64_t>(from + n - 8);
        store(to, a);
        store(to + 8, b);
        store(to + n - 16, c);
        store(to + n - 8, d);
    } else if (n >= 8) {
        const auto a = load<std::uint64_t>(from);
        const auto b = load<std::uint64_t>(from + n - 8);
        store(to, a);
        store(to + n - 8, b);
    } else if (n >= 4) {
        const auto a = load<std::uint32_t>(from);
        const auto b = load<std::uint32_t>(from + n - 4);
        store(to, a);
        store(to + n - 4, b);
    } else if (n != 0) {
        const char a = from[0];
        const char b = from[n / 2];
        const char c = from[n - 1];
        to[0] = a;
        to[n / 2] = b;
        to[n - 1] = c;
    }
}

} // namespace compact_text_detail

class CompactText {
public:
    // Appends after the current end of `out`, which must outlive the writer
    // and is left alone by the caller until finish().
    explicit CompactText(std::string& out) : out_(out) { grow(initial_room); }
    // finish().
    ~CompactText() { finish(); }
    CompactText(const CompactText&) = delete;
    CompactText& operator=(const CompactText&) = delete;

    void null() {
        char* at = lead(4);
        std::memcpy(at, "null", 4);
        wrote_value(at + 4);
    }

    void boolean(bool b) {
        char* at = lead(5);
        // "true" with its terminating zero is as long as "false".
        std::memcpy(at, b ? "true" : "false", 5);
        wrote_value(at + (b ? 4 : 5));
    }

    void integer(std::int64_t i) {
        char* at = lead(integer_room);
        wrote_value(std::to_chars(at, at + integer_room, i).ptr);
    }

    void unsigned_integer(std::uint64_t u) {
        char* at = lead(integer_room);
        wrote_value(std::to_chars(at, at + integer_room, u).ptr);
    }

    // In the float form of json_float_text().
    void number(double d);

    // `text` must not lie in `out`.
    void string(std::string_view text) {
        if (!quoted_in_place(text, false))
            quoted_escaped(text, false);
        comma_ = depth_ != 0 ? 1 : 0;
    }

    // The bytes of write_json(v), members in the value's order.
    void value(const JsonValue& v);

    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void begin_object() { open('{'); }
    void end_object() { close('}'); }

    // `name` must not lie in `out`.
    void key(std::string_view name) {
        if (!quoted_in_place(name, true))
            quoted_escaped(name, true);
        comma_ = 0;
    }

    // The same text as key(name), without looking for bytes to escape.
    void literal_key(JsonLiteralKey name) {
        const std::string_view text = name.name();
        const std::size_t n = text.size();
        char* at = lead(n + 3);
        at[0] = '"';
        if (n <= compact_text_detail::short_text)
            compact_text_detail::copy_short(at + 1, text.data(), n);
        else
            std::memcpy(at + 1, text.data(), n);
        at[n + 1] = '"';
        at[n + 2] = ':';
        at_ = at + n + 3;
        comma_ = 0;
    }

    // Writes as the next value the text `compact`, taken as it is: one value
    // as the compact layout writes it (JsonWriter::compact_value's contract).
    // It may be a part of the text written so far (from offsets noted with
    // size()), to write a value once more.
    void compact_value(std::string_view compact) {
        const std::size_t n = compact.size();
        if (n > compact_text_detail::short_text || static_cast<std::size_t>(end_ - at_) <= n) {
            compact_value_long(compact);
            return;
        }
        char* at = lead(n);
        compact_text_detail::copy_short(at, compact.data(), n);
        wrote_value(at + n);
    }

    // Writes as the next members of the object being written the text
    // `members`, taken as it is: members as the compact layout writes them
    // ("a":1,"b":2), nothing when empty. Like compact_value it may be a part
    // of the text written so far: a writer that noted where a run of
    // members lies writes them again without walking what they came from.
    void compact_members(std::string_view members) {
        // In the compact layout members take the separator of a value and
        // are their bytes as they are: only none at all differs (no comma).
        if (!members.empty())
            compact_value(members);
    }

    // The length of the text written so far, the prefix `out` had included:
    // what `out` holds after finish(), for callers that note where parts of
    // their text lie.
    [[nodiscard]] std::size_t size() const noexcept {
        return at_ != nullptr ? static_cast<std::size_t>(at_ - out_.data()) : out_.size();
    }

    // The text written from `offset` (a size() noted before) to now, for a
    // caller that keeps a part of its text: valid until the next write.
    [[nodiscard]] std::string_view written_since(std::size_t offset) const noexcept {
        return std::string_view(out_.data() + offset, size() - offset);
    }

    // Cuts `out` to the text written. Writing may go on afterwards; it then
    // appends after whatever `out` ends with at that time.
    void finish() noexcept {
        if (at_ == nullptr)
            return;
        // Only ever shortens: nothing is filled, nothing allocated.
        out_.resize(size());
        at_ = nullptr;
        end_ = nullptr;
    }

private:
    // A writer takes this much room at once, so a small record is written
    // without the string growing step by step.
    static constexpr std::size_t initial_room = 256;
    // The longest 64-bit integer: "-9223372036854775808", "18446744073709551615".
    static constexpr std::size_t integer_room = 20;

    // Makes room for `most` more bytes at at_.
    void grow(std::size_t most);

    // Room for a separator and `most` bytes: where the value's own bytes go.
    char* lead(std::size_t most) {
        const std::size_t comma = comma_;
        if (static_cast<std::size_t>(end_ - at_) <= most) [[unlikely]]
            grow(most + 1);
        char* at = at_;
        *at = ',';
        return at + comma;
    }

    // After a value ending at `end`: inside a container, the next item takes
    // a comma.
    void wrote_value(char* end) noexcept {
        const std::size_t comma = depth_ != 0 ? 1 : 0;
        at_ = end;
        comma_ = comma;
    }

    // The compact layout needs no stack of containers: the only thing that
    // depends on them is the comma, and the next item takes one exactly
    // when it follows a value (or a closed container) inside some container.
    // A key clears it for its value, an opening bracket for the first item.
    void open(char bracket) {
        char* at = lead(1);
        *at = bracket;
        at_ = at + 1;
        ++depth_;
        comma_ = 0;
    }

    void close(char bracket) {
        if (at_ == end_) [[unlikely]]
            grow(1);
        *at_ = bracket;
        depth_ -= depth_ != 0 ? 1 : 0;
        wrote_value(at_ + 1);
    }

    // `text` quoted with the colon of a key, if it is short and needs no
    // escape; false, with nothing written, if not.
    bool quoted_in_place(std::string_view text, bool is_key) {
        const std::size_t n = text.size();
        if (n > compact_text_detail::short_text)
            return false;
        char* at = lead(n + 3);
        if (!compact_text_detail::copy_clean(at + 1, text.data(), n))
            return false;
        at[0] = '"';
        at[n + 1] = '"';
        at[n + 2] = ':';
        at_ = at + n + (is_key ? 3 : 2);
        return true;
    }

    // `text` through the library's string code: escapes and long texts.
    void quoted_escaped(std::string_view text, bool is_key);
    void compact_value_long(std::string_view compact);

    std::string& out_;
    // Where the next byte goes and the end of the room; null while `out_` is
    // cut to the text (after finish()).
    char* at_ = nullptr;
    char* end_ = nullptr;
    std::size_t depth_ = 0;
    // 1 when the next value or key follows an item of its container.
    std::size_t comma_ = 0;
};

} // namespace velk::json
