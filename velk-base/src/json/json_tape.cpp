/*
 * Turns JSON, given as text or as a value in memory, into one flat token sequence. For text, a
 * state machine makes a single pass: it skips blanks, checks the next byte against what the
 * grammar expects, emits a token and picks the next state, with open containers kept on a heap
 * stack instead of in recursion. An opening token is emitted without its link, which is filled in
 * when the container closes or, after a failure, aimed at the final Error token. The scanning
 * steps record a fault and return false, and the entry function turns that fault into the caller's
 * error. A value in memory is walked with a similar stack and gives the same token shapes without
 * positions.
 */
#include "json/json_tape.hpp"

#include "velk/base/text/text.hpp"

#include <locale.h>

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velk::json::detail {
namespace {

// Also used for a word or number cut short: "tru" and "1." both end with this message, as does an
// object that stops after a comma.
constexpr std::string_view eof_value = "EOF while parsing a value";
constexpr std::string_view eof_list = "EOF while parsing a list";
constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view eof_string = "EOF while parsing a string";
constexpr std::string_view invalid_number = "invalid number";
constexpr std::string_view invalid_escape = "invalid escape";
constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
constexpr std::string_view unexpected_end_of_escape = "unexpected end of hex escape";
constexpr std::string_view text_too_long = "text too long";
constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";

// What the grammar expects at the current place.
enum class Expect : std::uint8_t {
    RootValue,   // the document's value
    ArrayFirst,  // after "[": a value or "]"
    ArrayValue,  // after "," in an array: a value
    ArrayNext,   // after an array item: "," or "]"
    ObjectFirst, // after "{": a name or "}"
    ObjectKey,   // after "," in an object: a name
    ObjectColon, // after a name: ":"
    ObjectValue, // after ":": a value
    ObjectNext,  // after a member's value: "," or "}"
    Done,        // after the document's value: only white space
};

// The four white space bytes of JSON. std::isspace would also take vertical tab and form feed and
// would depend on the locale.
bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Bytes that a string holds as they are: printable ASCII but the quote and
// the backslash.
constexpr std::array<bool, 256> plain_string_bytes = [] {
    std::array<bool, 256> plain{};
    // Bytes from 0x80 up stay false, so that they stop a plain run and get checked as UTF-8. 0x7F
    // counts as plain, since JSON only bars control characters below 0x20.
    for (int b = 0x20; b < 0x80; ++b) {
        plain[static_cast<std::size_t>(b)] = b != '"' && b != '\\';
    }
    return plain;
}();

// The length of the well-formed UTF-8 sequence at `pos` (its lead byte at
// least 0x80), or 0: the rules of decode_scalar, inline for the hot loop.
std::size_t utf8_length(std::string_view text, std::size_t pos) noexcept {
    // Plain char may be signed; without the cast a lead byte such as 0xC3 could be negative and
    // miss every range below.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    std::size_t length = 0;
    // Bounds of the second byte, the one place where the allowed range depends on the lead byte.
    // Later bytes always span 0x80 to 0xBF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes, an overlong
    // form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be overlong: E0 A0 80 is U+0800, the first
        // scalar that needs three bytes.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        // After 0xED the second byte stops at 0x9F, because ED A0 80 would be U+D800, the first
        // surrogate.
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 90 80 80 is U+10000, the first scalar that needs four bytes, and F4 8F BF BF is
        // U+10FFFF, the last one there is.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Must come before the bytes after the lead are read. Subtracting cannot wrap, as `pos` lies
    // inside the text, and a sequence cut off by the end gives 0.
    if (text.size() - pos < length) {
        return 0;
    }
    if (byte(pos + 1) < low || byte(pos + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// The value 0 to 15, or -1 for any other byte; hex4() tells a bad digit by the sign.
int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A decimal literal that from_chars finds out of range is either too large
// for a double or rounds to zero; strtod in the C locale tells which and gives
// the zero (or the smallest subnormal) with its sign.
double parse_extreme(std::string_view literal) {
    // Created on the first call and kept for later ones. Plain strtod follows the program's
    // locale, where the decimal point may be a comma.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    // strtod_l reads up to a null byte, which a view into the middle of a text does not have,
    // hence the copy.
    const std::string terminated(literal);
    return strtod_l(terminated.c_str(), nullptr, c_locale);
}

// Where the text breaks the grammar: the message and the bytes consumed up to
// and including the offending byte (the length of the text at its end).
struct Fault {
    // Refers to string literals, so recording a fault allocates nothing and can be done in the
    // noexcept helpers.
    std::string_view message;
    std::size_t index = 0;
};

// One pass over one text, writing into the caller's two buffers. For `[1,"a"]` the tape is
// BeginArray with bits 3 (the index of its EndArray), Unsigned with bits 1, String with bits 4
// (the offset of the a), EndArray with bits 2 (the item count) and End. When run() returns false
// the tape has no last token yet; end_with_error() must supply it.
class Tokenizer {
public:
    Tokenizer(std::string_view text, std::vector<Token>& tokens, std::string& decoded) noexcept
        : text_(text), size_(text.size()), tokens_(tokens), decoded_(decoded) {}

    // Tokenizes the whole text; false with `fault` set where it breaks.
    bool run() {
        std::size_t pos = 0;
        Expect expect = Expect::RootValue;
        while (true) {
            pos = skip_blanks(pos);
            const bool end = pos >= size_;
            // The '\0' is a mere filler at the end. Each state tests `end` before it looks at `c`,
            // so a null byte inside the text is still reported as a wrong byte and not as the end.
            const char c = end ? '\0' : text_[pos];
            // A case that handles its byte fully ends in `continue`; one that finds a value due
            // ends in `break` and goes on to the second switch.
            switch (expect) {
            case Expect::Done:
                if (end) {
                    tokens_.push_back(Token{TokenKind::End, size_, 0});
                    return true;
                }
                return fail_at("trailing characters", pos);
            case Expect::ArrayFirst:
                if (end) {
                    return fail_eof(eof_list);
                }
                // An empty array is accepted here alone. After a comma the state is ArrayValue,
                // where the same bracket is a trailing comma error.
                if (c == ']') {
                    close(TokenKind::EndArray, pos, expect);
                    ++pos;
                    continue;
                }
                break;
            case Expect::ArrayValue:
                if (end) {
                    return fail_eof(eof_value);
                }
                if (c == ']') {
                    return fail_at("trailing comma", pos);
                }
                break;
            case Expect::RootValue:
            case Expect::ObjectValue:
                if (end) {
                    return fail_eof(eof_value);
                }
                break;
            case Expect::ArrayNext:
                if (end) {
                    return fail_eof(eof_list);
                }
                if (c == ',') {
                    ++pos;
                    expect = Expect::ArrayValue;
                    continue;
                }
                if (c == ']') {
                    close(TokenKind::EndArray, pos, expect);
                    ++pos;
                    continue;
                }
                return fail_at("expected `,` or `]`", pos);
            case Expect::ObjectFirst:
            case Expect::ObjectKey:
                if (end) {
                    // `{` at the end of the text lacks the rest of an object, while `{"a":1,` is
                    // reported as lacking a value.
                    return fail_eof(expect == Expect::ObjectFirst ? eof_object : eof_value);
                }
                if (c == '"') {
                    // A name is not counted as a member; the count goes up in after_value(), once
                    // the member's value is complete.
                    if (!string(pos, TokenKind::Key)) {
                        return false;
                    }
                    expect = Expect::ObjectColon;
                    continue;
                }
                if (c == '}') {
                    if (expect != Expect::ObjectFirst) {
                        return fail_at("trailing comma", pos);
                    }
                    close(TokenKind::EndObject, pos, expect);
                    ++pos;
                    continue;
                }
                return fail_at("key must be a string", pos);
            case Expect::ObjectColon:
                if (end) {
                    return fail_eof(eof_object);
                }
                if (c == ':') {
                    ++pos;
                    expect = Expect::ObjectValue;
                    continue;
                }
                return fail_at("expected `:`", pos);
            case Expect::ObjectNext:
                if (end) {
                    return fail_eof(eof_object);
                }
                if (c == ',') {
                    ++pos;
                    expect = Expect::ObjectKey;
                    continue;
                }
                if (c == '}') {
                    close(TokenKind::EndObject, pos, expect);
                    ++pos;
                    continue;
                }
                return fail_at("expected `,` or `}`", pos);
            }

            // A value starts at `pos`.
            switch (c) {
            // An opening bracket is not a complete value, so both bracket cases skip after_value()
            // at the bottom of the loop. close() calls it when the matching bracket arrives.
            case '[':
                open(TokenKind::BeginArray, pos);
                ++pos;
                expect = Expect::ArrayFirst;
                continue;
            case '{':
                open(TokenKind::BeginObject, pos);
                ++pos;
                expect = Expect::ObjectFirst;
                continue;
            case '"':
                if (!string(pos, TokenKind::String)) {
                    return false;
                }
                break;
            case 't':
                if (!literal(pos, "true", TokenKind::True)) {
                    return false;
                }
                break;
            case 'f':
                if (!literal(pos, "false", TokenKind::False)) {
                    return false;
                }
                break;
            case 'n':
                if (!literal(pos, "null", TokenKind::Null)) {
                    return false;
                }
                break;
            default:
                if (c == '-' || is_digit(c)) {
                    if (!number(pos)) {
                        return false;
                    }
                    break;
                }
                return fail_at("expected value", pos);
            }
            // Reached after a scalar only; its token is on the tape and `pos` is just past it.
            expect = after_value();
        }
    }

    // Every opening token still open points at the Error token that ends the
    // tape.
    void end_with_error() {
        // Read before the push, so it is the index the Error token will get. For the text `[[1`
        // the tape holds tokens 0 to 2, and both brackets are pointed at 3.
        const std::size_t error_index = tokens_.size();
        for (const Open& open : open_) {
            tokens_[open.token].bits = error_index;
        }
        open_.clear();
        tokens_.push_back(Token{TokenKind::Error, 0, 0});
    }

    [[nodiscard]] const Fault& fault() const noexcept { return fault_; }
    // The end of the last token placed, used to locate an error that has no offending byte, such
    // as running out of memory.
    [[nodiscard]] std::size_t position() const noexcept { return reached_; }

private:
    struct Open {
        // An index into the tape and not a pointer, because the vector moves its tokens as it
        // grows.
        std::size_t token;
        std::uint64_t count; // items or members so far
    };

    [[nodiscard]] std::size_t skip_blanks(std::size_t pos) const noexcept {
        while (pos < size_ && is_blank(text_[pos])) {
#if defined(__SSE2__)
            // The indentation of pretty-printed text: runs of spaces.
            if (text_[pos] == ' ' && pos + 16 <= size_) {
                const __m128i space = _mm_set1_epi8(' ');
                while (pos + 16 <= size_) {
                    const __m128i chunk =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + pos));
                    const auto spaces =
                        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, space)));
                    // One bit per byte, the lowest for the first. With three spaces in front of
                    // other text the low bits are 0111, countr_one gives 3 and `pos` lands on the
                    // first byte that is no space. The outer loop then decides whether that byte
                    // is another kind of blank.
                    if (spaces != 0xFFFF) {
                        pos += static_cast<std::size_t>(std::countr_one(spaces));
                        break;
                    }
                    pos += 16;
                }
                continue;
            }
#endif
            ++pos;
        }
        return pos;
    }

    bool fail_at(std::string_view message, std::size_t pos) noexcept {
        // The index counts bytes up to and including the bad one, hence the 1: a fault at offset 0
        // has index 1. Returning false lets callers write `return fail_at(...)`.
        fault_ = Fault{message, pos + 1};
        return false;
    }
    bool fail_eof(std::string_view message) noexcept {
        fault_ = Fault{message, size_};
        return false;
    }

    // What follows a complete value, counted as an item of its container.
    Expect after_value() noexcept {
        // With nothing open, the value just finished was the document's own.
        if (open_.empty()) {
            return Expect::Done;
        }
        Open& parent = open_.back();
        ++parent.count;
        // The kind of the container is read back from its opening token, so Open need not store
        // it.
        return tokens_[parent.token].kind() == TokenKind::BeginArray ? Expect::ArrayNext
                                                                     : Expect::ObjectNext;
    }

    void open(TokenKind kind, std::size_t pos) {
        // The size before the push is the index the opening token is about to get. Its bits stay 0
        // until close() or end_with_error() fills them in.
        open_.push_back(Open{tokens_.size(), 0});
        tokens_.push_back(Token{kind, pos + 1, 0});
        reached_ = pos + 1;
    }

    void close(TokenKind kind, std::size_t pos, Expect& expect) {
        // Copied, since pop_back() ends the entry. The stack cannot be empty and the bracket kind
        // matches: the states that lead here are set by open() or by after_value() from the
        // innermost container.
        const Open closing = open_.back();
        open_.pop_back();
        // Set before the push, while the size still equals the index of the closing token.
        tokens_[closing.token].bits = tokens_.size();
        tokens_.push_back(Token{kind, pos + 1, closing.count});
        reached_ = pos + 1;
        // Runs after the pop, so the finished container is counted in the one around it, and the
        // next state is that of the outer container.
        expect = after_value();
    }

    bool literal(std::size_t& pos, std::string_view word, TokenKind kind) {
        // Starts at 1 because the caller chose the word by its first byte. Text right after the
        // word is left to the next state: "truex" gives a True token, then "trailing characters"
        // at the x.
        for (std::size_t k = 1; k < word.size(); ++k) {
            if (pos + k >= size_) {
                return fail_eof(eof_value);
            }
            if (text_[pos + k] != word[k]) {
                return fail_at("expected ident", pos + k);
            }
        }
        pos += word.size();
        tokens_.push_back(Token{kind, pos, 0});
        reached_ = pos;
        return true;
    }

    // One or more digits at `pos`, advancing it.
    bool digits(std::size_t& pos) noexcept {
        // Serves the digits after a point and in an exponent, where at least one is required: "1."
        // at the end of the text and "1.x" both fail here.
        if (pos >= size_) {
            return fail_eof(eof_value);
        }
        if (!is_digit(text_[pos])) {
            return fail_at(invalid_number, pos);
        }
        while (pos < size_ && is_digit(text_[pos])) {
            ++pos;
        }
        return true;
    }

    // Places one token: Unsigned for an integer from 0 to 2^64 - 1, Signed for one with a minus
    // down to -2^63, Float for the rest. The grammar is checked by hand first, and the conversion
    // runs on the range found.
    bool number(std::size_t& pos) {
        const std::size_t start = pos;
        const bool negative = text_[pos] == '-';
        if (negative) {
            ++pos;
        }
        if (pos >= size_) {
            return fail_eof(eof_value);
        }
        if (!is_digit(text_[pos])) {
            return fail_at(invalid_number, pos);
        }
        // The integer part, its value kept while it fits 64 bits.
        std::uint64_t magnitude = 0;
        bool fits = true;
        // A leading zero stands alone as the integer part, so "0.5" goes on to the fraction and
        // "01" to the check for a digit further down.
        if (text_[pos] == '0') {
            ++pos;
        } else {
            while (pos < size_ && is_digit(text_[pos])) {
                const auto digit = static_cast<std::uint64_t>(text_[pos] - '0');
                // Tests whether magnitude * 10 + digit would pass 2^64 - 1 before computing it. At
                // 1844674407370955161 a next digit 5 still fits and a 6 does not. Once `fits` is
                // false the wrapped magnitude is not used, but the loop goes on to find the end of
                // the number.
                if (magnitude > (UINT64_MAX - digit) / 10) {
                    fits = false;
                }
                magnitude = magnitude * 10 + digit;
                ++pos;
            }
        }
        bool integer = true;
        if (pos < size_ && text_[pos] == '.') {
            ++pos;
            // The spelling decides and not the value: "1.0" and "1e2" become Float tokens although
            // both are whole.
            integer = false;
            if (!digits(pos)) {
                return false;
            }
        }
        if (pos < size_ && (text_[pos] == 'e' || text_[pos] == 'E')) {
            ++pos;
            integer = false;
            if (pos < size_ && (text_[pos] == '+' || text_[pos] == '-')) {
                ++pos;
            }
            if (!digits(pos)) {
                return false;
            }
        }
        // Only a leading zero can leave a digit here, as the other paths consume all digits they
        // meet. "01" places an Unsigned 0 that ends at 1, then fails with index 2.
        if (pos < size_ && is_digit(text_[pos])) {
            // A digit after a leading zero: the zero is a number of its own,
            // which a reader may refuse before it reaches the digit.
            tokens_.push_back(Token{negative ? TokenKind::Signed : TokenKind::Unsigned, pos, 0});
            reached_ = pos;
            return fail_at(invalid_number, pos);
        }

        if (integer && fits) {
            if (!negative) {
                tokens_.push_back(Token{TokenKind::Unsigned, pos, magnitude});
                reached_ = pos;
                return true;
            }
            // Down to -9223372036854775808; "-0" too is Signed.
            if (magnitude <= (std::uint64_t{1} << 63)) {
                // Negation modulo 2^64 gives the two's complement bits of the signed value: for
                // "-5" that is 2^64 - 5, which read as a std::int64_t is -5. Magnitude 2^63 maps
                // to itself, the bits of the smallest value.
                tokens_.push_back(Token{TokenKind::Signed, pos, 0 - magnitude});
                reached_ = pos;
                return true;
            }
        }
        // A fraction, an exponent or an integer outside both ranges: its
        // nearest double.
        double value = 0;
        // from_chars ignores the locale and takes the leading minus. The end it reports is not
        // needed, since the range holds exactly one checked literal.
        const auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + pos, value);
        (void)ptr;
        if (ec == std::errc::result_out_of_range) {
            value = parse_extreme(text_.substr(start, pos - start));
            // "1e400" becomes infinite and is refused, while "1e-400" becomes 0 and is kept as a
            // Float. The index is `pos` without adding 1, because `pos` is already past the last
            // byte of the number.
            if (std::isinf(value)) {
                fault_ = Fault{"number out of range", pos};
                return false;
            }
        }
        tokens_.push_back(Token{TokenKind::Float, pos, std::bit_cast<std::uint64_t>(value)});
        reached_ = pos;
        return true;
    }

    // The end of the run of plain bytes from `pos`.
    [[nodiscard]] std::size_t skip_plain(std::size_t pos) const noexcept {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        // Sixteen bytes at a time while that many are left; the table loop below handles the
        // shorter tail and, without SSE2, the whole run. Both stop at the same bytes.
        while (pos + 16 <= size_) {
            const __m128i chunk =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + pos));
            // Signed compare: below 0x20 or 0x80 and above.
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                _mm_cmplt_epi8(chunk, space));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
            if (mask != 0) {
                // The lowest set bit belongs to the first special byte: a quote at the fifth byte
                // of the chunk gives countr_zero 4.
                return pos + static_cast<std::size_t>(std::countr_zero(mask));
            }
            pos += 16;
        }
#endif
        while (pos < size_ && plain_string_bytes[static_cast<unsigned char>(text_[pos])]) {
            ++pos;
        }
        return pos;
    }

    // A string or name whose opening quote is at `pos`; on success `pos` is
    // just past its closing quote.
    bool string(std::size_t& pos, TokenKind kind) {
        // The common path copies nothing: the bytes are checked in place and the token records
        // where they start. For `"ab"` at offset 0 the bits are 1 and the end is 4, from which
        // token_text() takes 4 - 1 - 1 = 2 bytes. `pos` is changed on success only.
        const std::size_t first = pos + 1;
        std::size_t at = first;
        while (true) {
            at = skip_plain(at);
            if (at >= size_) {
                return fail_eof(eof_string);
            }
            const auto byte = static_cast<unsigned char>(text_[at]);
            if (byte == '"') {
                pos = at + 1;
                tokens_.push_back(Token{kind, pos, first});
                reached_ = pos;
                return true;
            }
            if (byte == '\\') {
                // The first backslash hands the string over for good; the bytes from `first` up to
                // it are checked already and get copied as they are.
                return escaped_string(pos, first, at, kind);
            }
            if (byte < 0x20) {
                return fail_at(control_character, at);
            }
            const std::size_t length = utf8_length(text_, at);
            if (length == 0) {
                return fail_at("invalid unicode code point", at);
            }
            at += length;
        }
    }

    // The rest of a string from its first backslash at `at`, decoded into the
    // side buffer.
    bool escaped_string(std::size_t& pos, std::size_t first, std::size_t at, TokenKind kind) {
        // An offset, because the appends below may move the buffer. Eight bytes are held free for
        // the length, which is known only at the closing quote. If the string fails, the partial
        // record stays behind, but no token refers to it.
        const std::size_t record = decoded_.size();
        decoded_.append(sizeof(std::uint64_t), '\0');
        decoded_.append(text_, first, at - first);
        while (true) {
            const std::size_t plain = skip_plain(at);
            decoded_.append(text_, at, plain - at);
            at = plain;
            if (at >= size_) {
                return fail_eof(eof_string);
            }
            const auto byte = static_cast<unsigned char>(text_[at]);
            if (byte == '"') {
                break;
            }
            if (byte == '\\') {
                // escape() moves `at` past the whole escape, a surrogate pair included, so the
                // loop resumes at the next unread byte.
                if (!escape(at)) {
                    return false;
                }
                continue;
            }
            if (byte < 0x20) {
                return fail_at(control_character, at);
            }
            const std::size_t length = utf8_length(text_, at);
            if (length == 0) {
                return fail_at("invalid unicode code point", at);
            }
            decoded_.append(text_, at, length);
            at += length;
        }
        const std::uint64_t length = decoded_.size() - record - sizeof(std::uint64_t);
        // memcpy, as a record starts wherever the one before it ended and may be unaligned. For
        // `"a\nb"` as the first record the length is 3 and the next record starts at 8 + 3 = 11.
        std::memcpy(decoded_.data() + record, &length, sizeof length);
        pos = at + 1;
        // The flag in the top bit tells token_text() to look in the side buffer and not in the
        // text.
        tokens_.push_back(Token{kind, pos, decoded_flag | record});
        reached_ = pos;
        return true;
    }

    // The escape whose backslash is at `pos`, appended decoded; advances `pos`
    // past it.
    bool escape(std::size_t& pos) {
        ++pos;
        if (pos >= size_) {
            return fail_eof(eof_string);
        }
        char simple = 0;
        switch (text_[pos]) {
        case '"':
            simple = '"';
            break;
        case '\\':
            simple = '\\';
            break;
        case '/':
            simple = '/';
            break;
        case 'b':
            simple = '\b';
            break;
        case 'f':
            simple = '\f';
            break;
        case 'n':
            simple = '\n';
            break;
        case 'r':
            simple = '\r';
            break;
        case 't':
            simple = '\t';
            break;
        case 'u':
            break;
        default:
            return fail_at(invalid_escape, pos);
        }
        if (simple != 0) {
            decoded_ += simple;
            ++pos;
            return true;
        }
        ++pos;
        unsigned unit = 0;
        if (!hex4(pos, unit)) {
            return false;
        }
        // A trailing surrogate cannot come first. The index is `pos` as it stands, since hex4()
        // has already moved it past the fourth digit.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            fault_ = Fault{lone_surrogate, pos};
            return false;
        }
        // Outside the surrogate range one unit is a whole code point.
        if (unit < 0xD800 || unit > 0xDBFF) {
            append_utf8(decoded_, unit);
            return true;
        }
        // A leading surrogate needs a trailing one in the next escape.
        if (pos >= size_) {
            return fail_eof(eof_string);
        }
        if (text_[pos] != '\\') {
            return fail_at(unexpected_end_of_escape, pos);
        }
        ++pos;
        if (pos >= size_) {
            return fail_eof(eof_string);
        }
        if (text_[pos] != 'u') {
            return fail_at(unexpected_end_of_escape, pos);
        }
        ++pos;
        unsigned trailing = 0;
        if (!hex4(pos, trailing)) {
            return false;
        }
        if (trailing < 0xDC00 || trailing > 0xDFFF) {
            fault_ = Fault{lone_surrogate, pos};
            return false;
        }
        append_utf8(decoded_, 0x10000 + ((unit - 0xD800) << 10) + (trailing - 0xDC00));
        return true;
    }

    // Reads exactly four digits and leaves `pos` after them. On a bad digit `pos` stays on it, so
    // the fault names that very byte.
    bool hex4(std::size_t& pos, unsigned& unit) noexcept {
        unit = 0;
        for (int k = 0; k < 4; ++k, ++pos) {
            if (pos >= size_) {
                return fail_eof(eof_string);
            }
            const int digit = hex_digit(text_[pos]);
            if (digit < 0) {
                return fail_at(invalid_escape, pos);
            }
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }

    std::string_view text_;
    std::size_t size_;
    std::vector<Token>& tokens_;
    std::string& decoded_;
    // The containers still open, innermost last; empty outside any container.
    std::vector<Open> open_;
    Fault fault_;
    std::size_t reached_ = 0; // the end of the last token
};

} // namespace

void tokenize_text(std::string_view text, std::vector<Token>& tokens, std::string& decoded,
                   JsonError& error) {
    // The buffers may hold an earlier text's tokens and records. clear() keeps the vector's
    // capacity, so a reused one can often do without a new allocation.
    tokens.clear();
    decoded.clear();
    Tokenizer tokenizer(text, tokens, decoded);
    if (text.size() > max_token_offset) {
        // Its offsets would not fit a token; refused unread.
        error = json_error_at(text, 0, std::string(text_too_long));
        // Nothing is open at this point, so the tape consists of the Error token alone.
        tokenizer.end_with_error();
        return;
    }
    try {
        // About one token per sixteen bytes of pretty-printed records; growing
        // beyond that is cheap next to growing from nothing. Reserving more
        // would push large texts' tokens past the allocator's heap into fresh
        // mappings that fault in page by page on every read.
        tokens.reserve(text.size() / 16 + 2);
        // On success run() has placed the End token itself and `error` is left untouched; the
        // caller tells the outcome by the last token.
        if (tokenizer.run()) {
            return;
        }
        error =
            json_error_at(text, tokenizer.fault().index, std::string(tokenizer.fault().message));
    } catch (const std::bad_alloc&) {
        // No byte is at fault here, so the error is placed at the end of the last finished token.
        error = json_error_at(text, tokenizer.position(), "out of memory");
    }
    tokenizer.end_with_error();
}

// Walks depth first with its own stack of frames, so a deeply nested value does not use up the
// call stack. Scalars become one token; a container pushes a frame whose children the loop below
// emits one per round.
void tokenize_value(const JsonValue& value, std::vector<Token>& tokens) {
    tokens.clear();
    struct Frame {
        const JsonValue* container;
        std::size_t next;
        // Index of the opening token, whose bits are filled in when the frame is done.
        std::size_t open_token;
        bool replayed = false; // the member at `next` was given once already
    };
    std::vector<Frame> frames;

    const auto address = [](const std::string& text) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&text));
    };
    const auto emit = [&](const JsonValue& v) {
        const auto& storage = v.storage();
        switch (v.kind()) {
        case JsonKind::Null:
            tokens.push_back(Token{TokenKind::Null, 0, 0});
            break;
        case JsonKind::Bool:
            tokens.push_back(
                Token{std::get<bool>(storage) ? TokenKind::True : TokenKind::False, 0, 0});
            break;
        case JsonKind::Unsigned:
            tokens.push_back(Token{TokenKind::Unsigned, 0, std::get<std::uint64_t>(storage)});
            break;
        case JsonKind::Signed:
            tokens.push_back(Token{TokenKind::Signed, 0,
                                   std::bit_cast<std::uint64_t>(std::get<std::int64_t>(storage))});
            break;
        case JsonKind::Float:
            tokens.push_back(Token{TokenKind::Float, 0,
                                   std::bit_cast<std::uint64_t>(std::get<double>(storage))});
            break;
        case JsonKind::String:
            tokens.push_back(Token{TokenKind::String, 0, address(std::get<std::string>(storage))});
            break;
        case JsonKind::Array:
        case JsonKind::Object:
            // The frame takes the size before the push below, which is the index of the opening
            // token.
            frames.push_back(Frame{&v, 0, tokens.size(), false});
            tokens.push_back(Token{
                v.is(JsonKind::Array) ? TokenKind::BeginArray : TokenKind::BeginObject, 0, 0});
            break;
        }
    };

    emit(value);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (const JsonArray* items = top.container->as_array()) {
            if (top.next < items->size()) {
                // emit() may push a frame and so move the others, which leaves `top` dangling.
                // `next` is therefore advanced before the call's body runs, and `continue` fetches
                // the frame anew.
                emit((*items)[top.next++]);
                continue;
            }
        } else if (const JsonObject* members = top.container->as_object()) {
            if (top.next < members->size()) {
                const JsonMember& member = members->members()[top.next];
                // A name the text gave more than once comes twice, with the
                // value that stayed, so that a record refuses it here too.
                if (!top.replayed && members->repeats(member.name)) {
                    top.replayed = true;
                } else {
                    top.replayed = false;
                    ++top.next;
                }
                tokens.push_back(Token{TokenKind::Key, 0, address(member.name)});
                emit(member.value);
                continue;
            }
        }
        const bool array = top.container->is(JsonKind::Array);
        const std::size_t count =
            array ? top.container->as_array()->size() : top.container->as_object()->size();
        // All children are on the tape by now, so the size is the index of the closing token
        // pushed next.
        tokens[top.open_token].bits = tokens.size();
        tokens.push_back(Token{array ? TokenKind::EndArray : TokenKind::EndObject, 0, count});
        frames.pop_back();
    }
    tokens.push_back(Token{TokenKind::End, 0, 0});
}

} // namespace velk::json::detail
