#pragma once

// The JSON writer.
//
// Two layouts:
//   Compact  no white space at all;
//   Pretty   two-space indentation, line feeds only, no line break after the
//            last line; "key": value with one blank after the colon; an empty
//            array or object is written "[]" or "{}".
//
// Values:
//   - integers in decimal;
//   - floats with the shortest digits that read back as the same double,
//     always readable as a float: zero and magnitudes from 1e-5 up to below
//     1e16 positionally with a fraction part (1.0, -0.0, 0.00001,
//     1000000000000000.0), all others as digits and exponent with no "+" and
//     no leading zeros (1e16, 1e20, 1.5e300, 1e-6, 5e-324); NaN and the
//     infinities as null;
//   - strings with \" and \\, control characters as \b \f \n \r \t or \u00xx
//     (lower-case hex), everything else as its UTF-8 bytes; invalid UTF-8 is
//     replaced by U+FFFD per maximal subpart, so the output is always valid
//     UTF-8.
// Object members of a JsonValue come out in its order (ascending name bytes);
// JsonWriter writes members of records in the order the caller gives them.
// Nothing recurses: values of any depth are written.

#include "velk/base/json/json_value.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk::json {

enum class JsonStyle : std::uint8_t { Compact, Pretty };

[[nodiscard]] std::string write_json(const JsonValue& value, JsonStyle style = JsonStyle::Compact);

// The float form described above; "null" for NaN and the infinities.
[[nodiscard]] std::string json_float_text(double value);

// A key written into the program, checked when the program is built to need
// no escape (printable ASCII without quote or backslash); a key that would
// need one does not compile.
class JsonLiteralKey {
public:
    // Implicit, so that a literal is passed as it is: w.literal_key("seq").
    template <std::size_t N>
    consteval JsonLiteralKey(const char (&name)[N]) : name_(name, N - 1) {
        for (const char c : name_) {
            if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
                throw "a literal key must not need an escape";
        }
    }
    [[nodiscard]] constexpr std::string_view name() const noexcept { return name_; }

private:
    std::string_view name_;
};

// Streaming writer for records whose fields have a fixed order:
//
//   JsonWriter w(JsonStyle::Pretty);
//   w.begin_object();
//   w.literal_key("run_id");  w.string(trace.run_id);
//   w.key("records"); w.begin_array(); ... w.end_array();
//   w.end_object();
//   std::string text = w.take();
//
// The caller keeps the grammar: one value after each key, keys only directly
// inside objects, every begin matched by its end.
class JsonWriter {
public:
    explicit JsonWriter(JsonStyle style = JsonStyle::Compact) noexcept : style_(style) {}

    void null();
    void boolean(bool b);
    void integer(std::int64_t i);
    void unsigned_integer(std::uint64_t u);
    void number(double d);
    void string(std::string_view text);
    void value(const JsonValue& v);

    void begin_array();
    void end_array();
    void begin_object();
    void key(std::string_view name);
    // The same text as key(name), without looking for bytes to escape.
    void literal_key(JsonLiteralKey name);
    void end_object();

    // Room for `bytes` more bytes of text, taken at once (for a caller that
    // knows roughly how long its text gets).
    void reserve(std::size_t bytes);

    // Writes once more, as the next value (after a key or in an array) or
    // the next members (in an object), the bytes [from, from + length) of
    // text(): one value, or members joined by commas, that this writer wrote
    // before. Compact layout only: in the pretty one the bytes would keep
    // the indentation they were written with.
    void repeat(std::size_t from, std::size_t length);

    // Writes as the next value (after a key or in an array) the text
    // `compact`: one value as the compact layout writes it, with no white
    // space outside strings. The compact layout takes its bytes as they are;
    // the pretty one lays them out at this writer's depth, the same bytes as
    // value() of the value they stand for. `compact` may be a part of
    // text(). The text is not checked: anything else gives some text,
    // nothing outside `compact` is read and the writer goes on as after any
    // value.
    void compact_value(std::string_view compact);

    // Writes as the next members of the open object the text `members`: one
    // or more members joined by commas, as the compact layout writes them
    // (for members written ahead by another writer and kept as text).
    // Compact layout only; the text is taken as it is, unchecked, and must
    // not be a part of text(). An empty text writes nothing.
    void raw_members(std::string_view members);

    [[nodiscard]] const std::string& text() const noexcept { return out_; }
    [[nodiscard]] std::string take() noexcept { return std::move(out_); }
    // Empties the text written so far, keeping its room and the writer's
    // place in the grammar: for a long text handed on in parts as it grows,
    // without fresh memory for each part.
    void drop_text() noexcept { out_.clear(); }

private:
    // Where the next value or key goes in its container.
    enum class Slot : std::uint8_t { Top, AfterKey, First, Later };
    [[nodiscard]] Slot next_slot() noexcept;
    // The separator of a slot: ',' and, in the pretty layout, the line break.
    void separator(Slot slot);
    template <class Write>
    void item(std::size_t most, Write write);
    void key_text(std::string_view name, bool clean);
    void new_line();
    void open(char bracket);
    void close(char bracket);

    std::string out_;
    JsonStyle style_;
    // Per open array or object: whether anything was written inside it yet.
    std::vector<std::uint8_t> has_items_;
    bool after_key_ = false;
};

// Appends `text` as a JSON string (with its quotes) to `out`.
void append_json_string(std::string& out, std::string_view text);

} // namespace velk::json
