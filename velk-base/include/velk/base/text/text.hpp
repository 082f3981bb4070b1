#pragma once

// UTF-8 text helpers: decoding and encoding scalar values, the Unicode
// properties and case mappings the flow readers and steps rely on, and the
// quoted form in which texts appear inside value dumps.
//
// Malformed UTF-8 never makes these helpers read out of bounds or fail. A
// decoder meeting a malformed sequence yields U+FFFD for its maximal subpart
// (the longest prefix that could start a well-formed sequence, at least one
// byte) and continues after it, as ICU and WHATWG decoders do.

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

inline constexpr char32_t replacement_character = U'\uFFFD';

// ---------------------------------------------------------------- UTF-8

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, no
// code points above U+10FFFF, no truncated or stray continuation bytes.
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// One decoding step at byte offset `pos`. At or beyond the end of the text
// the result has length 0.
struct DecodedScalar {
    char32_t scalar = 0;    // U+FFFD for a malformed sequence
    std::size_t length = 0; // bytes consumed, at least 1 inside the text
    bool valid = false;     // false for a malformed sequence
};
[[nodiscard]] DecodedScalar decode_scalar(std::string_view text, std::size_t pos) noexcept;

// Decodes the scalar at `pos` and advances `pos` past it; none at the end of
// the text (or when `pos` lies beyond it).
[[nodiscard]] std::optional<char32_t> next_scalar(std::string_view text, std::size_t& pos) noexcept;

// Appends the UTF-8 encoding of `scalar`; surrogates and values above
// U+10FFFF are written as U+FFFD.
void append_utf8(std::string& out, char32_t scalar);

// Number of scalars in `text`; each malformed subpart counts as one.
[[nodiscard]] std::size_t count_scalars(std::string_view text) noexcept;

// The first `count` scalars of `text` (all of it when it has fewer).
[[nodiscard]] std::string_view take_scalars(std::string_view text, std::size_t count) noexcept;

// Forward range over the scalars of a text:
//   for (char32_t c : Utf8Scalars(text)) ...
// The iterator's offset() is the byte position of the current scalar.
class Utf8Scalars {
public:
    class Iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::forward_iterator_tag;
        using value_type = char32_t;
        using difference_type = std::ptrdiff_t;

        Iterator() noexcept = default;
        Iterator(std::string_view text, std::size_t pos) noexcept;

        [[nodiscard]] char32_t operator*() const noexcept { return current_.scalar; }
        Iterator& operator++() noexcept;
        Iterator operator++(int) noexcept {
            Iterator before = *this;
            ++*this;
            return before;
        }
        [[nodiscard]] std::size_t offset() const noexcept { return pos_; }
        // Byte length of the current scalar's encoding (or malformed subpart).
        [[nodiscard]] std::size_t length() const noexcept { return current_.length; }
        // False when the current scalar stands for a malformed subpart.
        [[nodiscard]] bool valid() const noexcept { return current_.valid; }

        friend bool operator==(const Iterator& a, const Iterator& b) noexcept {
            return a.pos_ == b.pos_;
        }

    private:
        void decode() noexcept;

        std::string_view text_;
        std::size_t pos_ = 0;
        DecodedScalar current_;
    };

    explicit Utf8Scalars(std::string_view text) noexcept : text_(text) {}

    [[nodiscard]] Iterator begin() const noexcept { return {text_, 0}; }
    [[nodiscard]] Iterator end() const noexcept { return {text_, text_.size()}; }

private:
    std::string_view text_;
};

// ---------------------------------------------------- Unicode properties

// The Unicode White_Space property (tab to carriage return, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
// U+FEFF and U+200B are not white space.
[[nodiscard]] bool is_white_space(char32_t scalar) noexcept;

// Alphabetic property, or general category Nd, Nl or No.
[[nodiscard]] bool is_alphanumeric(char32_t scalar) noexcept;

// `text` without White_Space scalars at the start, the end, or both ends.
// Malformed bytes are never white space and so stay.
[[nodiscard]] std::string_view trim_white_space_start(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_white_space_end(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

// ------------------------------------------------------------ case mapping

// Full Unicode case mappings of the root locale (independent of the process
// locale): the text may grow ("ß" upper-cases to "SS"), a capital sigma at
// the end of a word lower-cases to the final sigma, "İ" lower-cases to "i"
// followed by U+0307. Malformed UTF-8 is replaced by U+FFFD per maximal
// subpart, so the result is always well-formed. Should ICU fail internally
// (out of memory), only ASCII letters are mapped.
[[nodiscard]] std::string to_lower_full(std::string_view text);
[[nodiscard]] std::string to_upper_full(std::string_view text);

// The full upper-case mapping of the first scalar (which may give several),
// followed by the rest of `text` unchanged; the empty text stays empty.
[[nodiscard]] std::string upper_first_scalar(std::string_view text);

// ------------------------------------------------------------ quoted form

// `text` between double quotes, with '"' and '\' preceded by a backslash,
// tab, CR, LF and NUL written as \t, \r, \n and \0, and every other scalar
// that does not print as itself written as \u{hex} (lower-case hex, no
// leading zeros): general categories Cc, Cf, Cs, Co, Cn, Zl, Zp, and Zs
// other than U+0020. Everything else is written unchanged. A malformed byte
// sequence is written as \u{fffd} per maximal subpart, which keeps it apart
// from a genuine U+FFFD (written unchanged).
[[nodiscard]] std::string quoted_text(std::string_view text);

} // namespace velk
