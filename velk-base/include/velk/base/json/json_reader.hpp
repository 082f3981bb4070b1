#pragma once

// The strict JSON reader.
//
// A text holds exactly one JSON value (RFC 8259) with nothing but space, tab,
// line feed and carriage return around it. Refused, each with a JsonError
// (json_error.hpp) that names the problem and its position:
//   - a byte-order mark, or any other text before or after the value
//     ("trailing characters");
//   - arrays and objects nested deeper than 127 levels, the outermost counting
//     as the first ("recursion limit exceeded"); values that a record reader
//     skips are not counted;
//   - numbers whose value does not fit a double, such as 1e400 ("number out of
//     range"); a value too small for a double reads as zero;
//   - invalid UTF-8 and lone surrogate escapes in strings, unescaped control
//     characters, comments, NaN and the like;
//   - a text longer than detail::max_token_offset bytes (64 PiB), refused
//     unread at line 1 column 0 ("text too long"); no file the program reads
//     comes near it;
//   - a text whose tokens find no room in memory ("out of memory", placed
//     where reading stopped).
// Number classes are those of JsonValue (json_value.hpp).
//
// Two ways to read:
//   parse_json       the text as a JsonValue (objects keep the last of a
//                    repeated member and mark its name, JsonObject::repeats);
//   JsonReader       a pull reader for records with named fields: known
//                    fields are handed to the caller one value at a time,
//                    other members are skipped whatever their content, a
//                    field given twice is "duplicate field `{}`", missing
//                    required fields are "missing field `{}`" (reported at the
//                    object's closing brace, the first in field order).
// A JsonReader reports problems in document order: a text with a duplicate
// field early and a syntax error later fails with the duplicate field.

#include "velk/base/json/json_error.hpp"
#include "velk/base/json/json_value.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::json {

// The deepest nesting of arrays and objects that reading accepts.
inline constexpr std::size_t max_json_depth = 127;

// Reads `text` as one JSON value. Fails with any refusal listed above.
[[nodiscard]] JsonResult<JsonValue> parse_json(std::string_view text);

// How a record field may be absent.
enum class FieldPresence : std::uint8_t {
    // Object form: absent is "missing field `{}`". Array form: needs its value.
    Required,
    // Object form: may be absent. Array form: needs its value (null allowed
    // when the caller accepts it).
    Optional,
    // Object form: may be absent. Array form: may be left out at the end.
    Defaulted,
};

struct JsonField {
    std::string_view name;
    FieldPresence presence = FieldPresence::Required;
    // A second member name read as this field ("steps" for "elements"); giving
    // both is "duplicate field `{name}`".
    std::string_view alias = {};
};

// A record with named fields, readable from a JSON object (members by name, any
// order) or from a JSON array (values in field order).
struct JsonRecordShape {
    // The expectation named in type and length errors, e.g. "struct VelkTrace".
    std::string_view name;
    std::span<const JsonField> fields;
};

namespace detail {

enum class TokenKind : std::uint8_t {
    Null,
    False,
    True,
    Unsigned,
    Signed,
    Float,
    String,
    Key,
    BeginArray,
    EndArray,
    BeginObject,
    EndObject,
    End,   // the end of the text: only white space followed the value
    Error, // a syntax error: the reader's syntax_error_ says which
};

// The largest text offset a token can hold: longer texts are refused unread
// ("text too long").
inline constexpr std::size_t max_token_offset = (std::size_t{1} << 56) - 1;

// One token of a document. The kind shares a word with the offset (kind in the
// low byte, offset above it), so that a token takes 16 bytes: a large text has
// millions of them, and they are most of what reading it holds at once.
class Token {
public:
    constexpr Token() noexcept = default;
    // `end` must be at most max_token_offset.
    constexpr Token(TokenKind kind, std::size_t end, std::uint64_t value) noexcept
        : bits(value), kind_and_end_(std::uint64_t{end} << 8 | static_cast<std::uint8_t>(kind)) {}

    [[nodiscard]] constexpr TokenKind kind() const noexcept {
        return static_cast<TokenKind>(kind_and_end_ & 0xFF);
    }
    // Offset just past the token's last byte (0 for tokens of a JsonValue).
    [[nodiscard]] constexpr std::size_t end() const noexcept {
        return static_cast<std::size_t>(kind_and_end_ >> 8);
    }

    // Unsigned and Signed values; Float bits; for String and Key where their
    // text is; for Begin tokens the index of the matching End token (the index
    // of the Error token when it has none); for End tokens the number of items
    // or members.
    std::uint64_t bits = 0;

private:
    std::uint64_t kind_and_end_ = static_cast<std::uint8_t>(TokenKind::End);
};

static_assert(sizeof(Token) == 16);

} // namespace detail

// A pull reader over one JSON document. Every read_* consumes exactly one value
// on success; after a failure the reader is spent (report the error).
//
// A reader over a text keeps a view of it: the text must outlive the reader.
class JsonReader {
public:
    using ItemReader = std::function<JsonResult<void>(JsonReader&)>;
    // Called with the field's index in the shape; must read (or skip) exactly
    // that field's value. Whatever it leaves unread of the value is skipped.
    using FieldReader = std::function<JsonResult<void>(std::size_t field, JsonReader&)>;

    // A text longer than detail::max_token_offset is not read: the first read
    // fails with "text too long".
    explicit JsonReader(std::string_view text);
    // Reads a value held in memory. Errors then have no position, and an array
    // too long for a record is "invalid length {}, expected fewer elements in
    // array" instead of "trailing characters". A member whose name its object
    // marks as repeated is read as given twice (with the value that stayed),
    // so a record refuses it with "duplicate field `{}`" as from the text.
    // The reader refers to the strings of `value`: it must outlive the reader.
    explicit JsonReader(const JsonValue& value);

    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;
    JsonReader(JsonReader&&) noexcept = default;
    JsonReader& operator=(JsonReader&&) noexcept = default;
    ~JsonReader() = default;

    // The kind of the next value; none at the end of the document or where the
    // text has a syntax error.
    [[nodiscard]] std::optional<JsonKind> peek() const noexcept;

    // The next value whole, nested at most to the depth limit counted from the
    // reader's current depth.
    JsonResult<JsonValue> read_value();
    // Passes over the next value, however deep it is nested.
    JsonResult<void> skip_value();

    // Typed values. Refusals read "invalid type: {what came}, expected {}" with
    // "a string", "a boolean", "f64" or `expecting`; integers out of the
    // allowed range read "invalid value: integer `{}`, expected {}".
    JsonResult<std::string> read_string();
    // null gives none.
    JsonResult<std::optional<std::string>> read_optional_string();
    JsonResult<bool> read_bool();
    // An Unsigned from 0 to `max`: no sign, fraction or exponent.
    JsonResult<std::uint64_t>
    read_u64(std::uint64_t max = std::numeric_limits<std::uint64_t>::max(),
             std::string_view expecting = "u64");
    // An Unsigned or Signed from `min` to `max`.
    JsonResult<std::int64_t> read_i64(std::int64_t min = std::numeric_limits<std::int64_t>::min(),
                                      std::int64_t max = std::numeric_limits<std::int64_t>::max(),
                                      std::string_view expecting = "i64");
    // Any number, integers as their nearest double.
    JsonResult<double> read_f64();
    // Consumes the next value when it is null; whether it was.
    bool take_null() noexcept;

    // An array: `on_item` is called once per item with the reader positioned
    // at it. Anything else is "invalid type: {}, expected {expecting}".
    JsonResult<void> read_array(std::string_view expecting, const ItemReader& on_item);

    // A record in object or array form (see JsonRecordShape). `on_field` is
    // called for each field present, in document order. Errors:
    //   "duplicate field `{}`"                       at the repeated name
    //   "missing field `{}`"                         at the closing brace
    //   "invalid length {n}, expected {shape} with {count} elements"
    //   "trailing characters"                        at a value too many
    //   "invalid type: {}, expected {shape}"         neither object nor array
    JsonResult<void> read_record(const JsonRecordShape& shape, const FieldReader& on_field);

    // After the top-level value: succeeds when only white space followed it.
    JsonResult<void> finish();

    // An error placed just after the last value read, for refusals of the
    // caller's own ("unknown variant `x`").
    [[nodiscard]] JsonError error_here(std::string message) const;

private:
    using Token = detail::Token;

    [[nodiscard]] const Token& next() const noexcept { return tokens_[pos_]; }
    [[nodiscard]] std::string_view text_of(const Token& t) const noexcept;
    [[nodiscard]] JsonError error_after(std::size_t token, std::string message) const;
    [[nodiscard]] JsonError error_before(std::size_t token, std::string message) const;
    [[nodiscard]] JsonError syntax_error() const;
    [[nodiscard]] JsonError invalid_type(std::string_view expecting) const;
    [[nodiscard]] std::string unexpected_text(std::size_t token) const;
    [[nodiscard]] JsonResult<void> enter(std::size_t token);
    void skip_to_after(std::size_t close_token) noexcept;

    JsonResult<void> read_record_object(const JsonRecordShape& shape, const FieldReader& on_field);
    JsonResult<void> read_record_array(const JsonRecordShape& shape, const FieldReader& on_field);
    JsonResult<void> read_field(const FieldReader& on_field, std::size_t field);

    std::string_view text_;
    bool from_text_ = true;
    std::vector<Token> tokens_;
    std::string decoded_; // strings of the text that had escapes
    JsonError syntax_error_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
};

// Moves a read value into `target`, or passes the read error on: the one-line
// body of a record field callback.
template <class T, class U>
JsonResult<void> store(T& target, JsonResult<U> value) {
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    target = std::move(*value);
    return {};
}

} // namespace velk::json
