/*
 * Walks JSON text from a given offset and a given grammar state to the first byte that breaks the
 * syntax, and pairs a message with that place. find_syntax_fault is the state machine: it skips
 * blanks, steps over a comma or colon into the next state, and otherwise judges one token and
 * returns. Scanner checks that token by recursion-free descent, from value to string, number or
 * literal, and down to digits, escape and hex4. An empty result means that no fault was found in
 * that token, not that the rest of the text is well formed.
 */
#include "json_sax_tape/sax_syntax.hpp"

#include "velk/base/text/text.hpp"

#include <charconv>
#include <system_error>

namespace velk::json::sax_tape {
namespace {

// The messages are string literals, so the view kept in a SyntaxFault stays valid after the
// scanner is gone.
constexpr std::string_view eof_value = "EOF while parsing a value";
constexpr std::string_view eof_list = "EOF while parsing a list";
constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view eof_string = "EOF while parsing a string";
constexpr std::string_view invalid_number = "invalid number";
constexpr std::string_view invalid_escape = "invalid escape";
constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
constexpr std::string_view unexpected_end_of_escape = "unexpected end of hex escape";

// Just the four blanks JSON allows; a vertical tab or form feed is not skipped and ends up
// reported as an unexpected byte.
bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Holds no position of its own: each check takes an offset and returns nullopt when its token is
// well formed. digits, escape and hex4 move the caller's offset through a reference, while value,
// literal, number and string leave it alone.
class Scanner {
public:
    explicit Scanner(std::string_view text) noexcept : text_(text) {}

    [[nodiscard]] std::size_t skip_blanks(std::size_t pos) const noexcept {
        while (pos < text_.size() && is_blank(text_[pos])) {
            ++pos;
        }
        return pos;
    }

    [[nodiscard]] bool at_end(std::size_t pos) const noexcept { return pos >= text_.size(); }
    // Has no bounds check, so at_end must be false for `pos` first.
    [[nodiscard]] char at(std::size_t pos) const noexcept { return text_[pos]; }

    // The problem at byte `pos` (0-based).
    [[nodiscard]] SyntaxFault at_byte(std::string_view message, std::size_t pos) const noexcept {
        // The index counts bytes consumed, including the bad one, so a fault at offset 3 gives
        // index 4.
        return {message, pos + 1};
    }
    [[nodiscard]] SyntaxFault at_eof(std::string_view message) const noexcept {
        return {message, text_.size()};
    }

    // A value starting at `pos` (not at the end, not blank).
    [[nodiscard]] std::optional<SyntaxFault> value(std::size_t pos) const {
        const char c = text_[pos];
        if (c == '"') {
            return string(pos);
        }
        if (c == '-' || is_digit(c)) {
            return number(pos);
        }
        if (c == 't') {
            return literal(pos, "true");
        }
        if (c == 'f') {
            return literal(pos, "false");
        }
        if (c == 'n') {
            return literal(pos, "null");
        }
        return at_byte("expected value", pos);
    }

    [[nodiscard]] std::optional<SyntaxFault> literal(std::size_t pos,
                                                     std::string_view word) const noexcept {
        // Compares byte by byte so that the fault lands on the first mismatch: "trux" at offset 0
        // gives index 4, while "tru" is reported as the end of the text.
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (at_end(pos + k)) {
                return at_eof(eof_value);
            }
            if (text_[pos + k] != word[k]) {
                return at_byte("expected ident", pos + k);
            }
        }
        return std::nullopt;
    }

    // Follows the grammar in order: minus sign, integer part, fraction, exponent. Each part needs
    // at least one digit, so "1." at the end of the text gives the end-of-value message and "1.x"
    // blames the x.
    [[nodiscard]] std::optional<SyntaxFault> number(std::size_t start) const {
        std::size_t pos = start;
        if (text_[pos] == '-') {
            ++pos;
        }
        if (auto fault = digits(pos, /*single_zero=*/true)) {
            return fault;
        }
        if (!at_end(pos) && text_[pos] == '.') {
            ++pos;
            if (auto fault = digits(pos, false)) {
                return fault;
            }
        }
        if (!at_end(pos) && (text_[pos] == 'e' || text_[pos] == 'E')) {
            ++pos;
            if (!at_end(pos) && (text_[pos] == '+' || text_[pos] == '-')) {
                ++pos;
            }
            if (auto fault = digits(pos, false)) {
                return fault;
            }
        }
        // Reached with a digit only when the integer part was a single 0 with no fraction or
        // exponent, as the other digit runs consume all that follows.
        if (!at_end(pos) && is_digit(text_[pos])) {
            return at_byte(invalid_number, pos); // a digit after a leading zero
        }
        double value = 0;
        // The grammar is already checked, so the conversion serves only to detect range: 1e999
        // fits the grammar but not a double. `pos` is already past the last digit and thus needs
        // no + 1 as an index.
        const auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + pos, value);
        (void)ptr;
        if (ec == std::errc::result_out_of_range) {
            return SyntaxFault{"number out of range", pos};
        }
        return std::nullopt;
    }

    // One or more digits at `pos`, advancing it; with `single_zero` a leading
    // 0 ends the run.
    [[nodiscard]] std::optional<SyntaxFault> digits(std::size_t& pos,
                                                    bool single_zero) const noexcept {
        if (at_end(pos)) {
            return at_eof(eof_value);
        }
        if (!is_digit(text_[pos])) {
            return at_byte(invalid_number, pos);
        }
        // Stopping after one 0 leaves "0.5" and "0e1" valid, and lets number() catch the second
        // digit of "01".
        if (single_zero && text_[pos] == '0') {
            ++pos;
            return std::nullopt;
        }
        while (!at_end(pos) && is_digit(text_[pos])) {
            ++pos;
        }
        return std::nullopt;
    }

    // A string whose opening quote is at `start`.
    [[nodiscard]] std::optional<SyntaxFault> string(std::size_t start) const {
        std::size_t pos = start + 1;
        while (true) {
            if (at_end(pos)) {
                return at_eof(eof_string);
            }
            // Where char is signed, bytes from 0x80 up would be negative and pass for control
            // characters below, hence the cast.
            const auto byte = static_cast<unsigned char>(text_[pos]);
            if (byte == '"') {
                return std::nullopt;
            }
            if (byte == '\\') {
                // escape() has moved `pos` past the whole escape, so an escaped quote is never
                // seen as the closing one.
                if (auto fault = escape(pos)) {
                    return fault;
                }
                continue;
            }
            if (byte < 0x20) {
                return at_byte("control character (\\u0000-\\u001F) found while parsing a string",
                               pos);
            }
            if (byte < 0x80) {
                ++pos;
                continue;
            }
            // Bytes from 0x80 up are checked as a whole encoded character, and the loop then moves
            // on by its length.
            const DecodedScalar scalar = decode_scalar(text_, pos);
            if (!scalar.valid) {
                return at_byte("invalid unicode code point", pos);
            }
            pos += scalar.length;
        }
    }

    // The escape whose backslash is at `pos`; advances `pos` past it.
    [[nodiscard]] std::optional<SyntaxFault> escape(std::size_t& pos) const noexcept {
        ++pos;
        if (at_end(pos)) {
            return at_eof(eof_string);
        }
        switch (text_[pos]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            ++pos;
            return std::nullopt;
        case 'u':
            break;
        default:
            return at_byte(invalid_escape, pos);
        }
        ++pos;
        unsigned unit = 0;
        if (auto fault = hex4(pos, unit)) {
            return fault;
        }
        // A trailing surrogate cannot come first. hex4 left `pos` just after the fourth digit, so
        // `pos` itself is the index that includes that digit.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return SyntaxFault{lone_surrogate, pos};
        }
        // Outside the surrogate range, one unit is a complete character and the escape ends here.
        if (unit < 0xD800 || unit > 0xDBFF) {
            return std::nullopt;
        }
        // A leading surrogate needs a trailing one in the next escape.
        if (at_end(pos)) {
            return at_eof(eof_string);
        }
        if (text_[pos] != '\\') {
            return at_byte(unexpected_end_of_escape, pos);
        }
        ++pos;
        if (at_end(pos)) {
            return at_eof(eof_string);
        }
        if (text_[pos] != 'u') {
            return at_byte(unexpected_end_of_escape, pos);
        }
        ++pos;
        if (auto fault = hex4(pos, unit)) {
            return fault;
        }
        if (unit < 0xDC00 || unit > 0xDFFF) {
            return SyntaxFault{lone_surrogate, pos};
        }
        return std::nullopt;
    }

    // Reads exactly four hex digits, most significant first: 00e9 gives 14 * 16 + 9 = 233. On a
    // fault `pos` stays at the offending byte. `unit` is reset at the start, so escape() can reuse
    // one variable for both halves of a pair.
    [[nodiscard]] std::optional<SyntaxFault> hex4(std::size_t& pos, unsigned& unit) const noexcept {
        unit = 0;
        for (int k = 0; k < 4; ++k, ++pos) {
            if (at_end(pos)) {
                return at_eof(eof_string);
            }
            const char c = text_[pos];
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return at_byte(invalid_escape, pos);
            }
            unit = unit * 16 + digit;
        }
        return std::nullopt;
    }

private:
    std::string_view text_;
};

} // namespace

std::optional<SyntaxFault> find_syntax_fault(std::string_view text, std::size_t from, Expect expect,
                                             bool after_number) {
    const Scanner scan(text);
    std::size_t pos = from;
    while (true) {
        pos = scan.skip_blanks(pos);
        const bool end = scan.at_end(pos);
        // The '\0' only avoids reading past the end; each state tests `end` before `c`, so a real
        // NUL byte in the text is still treated as an ordinary wrong byte.
        const char c = end ? '\0' : scan.at(pos);
        // "01": a digit straight after a number that started with 0.
        if (after_number && pos == from && !end && is_digit(c)) {
            return scan.at_byte(invalid_number, pos);
        }
        // `pos == from` limits the test above to a digit touching the number: "01" is an invalid
        // number, but in "[0 1" the blank moves `pos` on and the 1 is reported as a missing comma
        // or bracket.
        after_number = false;
        switch (expect) {
        case Expect::Done:
            if (end) {
                return std::nullopt;
            }
            return scan.at_byte("trailing characters", pos);
        case Expect::RootValue:
        case Expect::ObjectValue:
            if (end) {
                return scan.at_eof(eof_value);
            }
            return scan.value(pos);
        case Expect::ArrayFirst:
            if (end) {
                return scan.at_eof(eof_list);
            }
            // An immediate "]" closes an empty array, whereas after a comma the same byte is a
            // trailing comma.
            if (c == ']') {
                return std::nullopt;
            }
            return scan.value(pos);
        case Expect::ArrayValue:
            if (end) {
                return scan.at_eof(eof_value);
            }
            if (c == ']') {
                return scan.at_byte("trailing comma", pos);
            }
            return scan.value(pos);
        case Expect::ArrayNext:
            if (end) {
                return scan.at_eof(eof_list);
            }
            // A comma is fine in itself, so the fault must lie beyond it: for "[1,]" entered at
            // offset 2, the next pass meets "]" at offset 3 and returns index 4.
            if (c == ',') {
                ++pos;
                expect = Expect::ArrayValue;
                continue;
            }
            if (c == ']') {
                return std::nullopt;
            }
            return scan.at_byte("expected `,` or `]`", pos);
        case Expect::ObjectFirst:
        case Expect::ObjectKey:
            if (end) {
                // The two states share their checks but differ at the end of the text and on "}",
                // which is legal only straight after "{".
                return scan.at_eof(expect == Expect::ObjectFirst ? eof_object : eof_value);
            }
            if (c == '"') {
                return scan.string(pos);
            }
            if (c == '}') {
                if (expect == Expect::ObjectFirst) {
                    return std::nullopt;
                }
                return scan.at_byte("trailing comma", pos);
            }
            return scan.at_byte("key must be a string", pos);
        case Expect::ObjectColon:
            if (end) {
                return scan.at_eof(eof_object);
            }
            // With {"a":} the colon is accepted and the next pass hands "}" to value(), which
            // answers "expected value".
            if (c == ':') {
                ++pos;
                expect = Expect::ObjectValue;
                continue;
            }
            return scan.at_byte("expected `:`", pos);
        case Expect::ObjectNext:
            if (end) {
                return scan.at_eof(eof_object);
            }
            if (c == ',') {
                ++pos;
                expect = Expect::ObjectKey;
                continue;
            }
            if (c == '}') {
                return std::nullopt;
            }
            return scan.at_byte("expected `,` or `}`", pos);
        }
        // Each listed state returns or continues inside the switch, so only a value outside the
        // enumeration gets here.
        return std::nullopt;
    }
}

} // namespace velk::json::sax_tape
