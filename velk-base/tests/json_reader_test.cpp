/*
 * Checks parse_json and JsonReader on whole texts: what is accepted, how numbers and strings come
 * out, and the wording and position of refusals. Tables of texts go through expect_outcomes, which
 * turns each text into one string with json_outcome, so that values and errors are compared alike.
 * Tests that need more than the written form look at the JsonValue or read through a JsonReader.
 * Lines count from 1, and a column is the number of bytes taken on its line up to and including
 * the one at fault, so column 0 means none was taken.
 */
#include "json_test_support.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace velk::json {
namespace {

const auto outcome = testing::json_outcome;

// Both members are std::string and not const char*, so a text can hold a NUL byte in its middle
// and keep its full length.
struct TextCase {
    std::string text;
    std::string expected;
};

void expect_outcomes(const std::vector<TextCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome(c.text), c.expected);
    }
}

// Gives exactly depth levels with nothing inside: nested_arrays(3) is "[[[]]]". The opening
// bracket of level n is therefore byte n, which lets the nesting tests read the level off the
// column.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonReaderTest, AcceptsOneValueWithJsonWhiteSpaceAround) {
    expect_outcomes({
        {"1", "1"},
        {"  1  ", "1"},
        {"\t\n\r [ ]\r\n", "[]"},
        {"\n{\"a\" : [ true , null ]}\n", R"({"a":[true,null]})"},
        {"\"\"", R"("")"},
    });
}

TEST(JsonReaderTest, RefusesAnythingElseAroundTheValue) {
    // A wrong byte before the value gives "expected value", one after it "trailing characters",
    // each at that byte's own column. When the text simply ends, the column is the last byte there
    // was: 0 for the empty text, 3 for three spaces. Texts with a NUL are built with an explicit
    // length, since the constructor from a bare literal would stop at the NUL.
    expect_outcomes({
        {"", "error: EOF while parsing a value at line 1 column 0"},
        {"   ", "error: EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "error: expected value at line 1 column 1"},
        {"\f1", "error: expected value at line 1 column 1"},
        {"1\f", "error: trailing characters at line 1 column 2"},
        {"\v1", "error: expected value at line 1 column 1"},
        {"\xC2\xA0"
         "1",
         "error: expected value at line 1 column 1"},
        {"1 2", "error: trailing characters at line 1 column 3"},
        {"{\"a\":1} {\"b\":2}", "error: trailing characters at line 1 column 9"},
        {"[1]]", "error: trailing characters at line 1 column 4"},
        {"[1,2]\n  x", "error: trailing characters at line 2 column 3"},
        {"/* note */ 1", "error: expected value at line 1 column 1"},
        {"1 // note", "error: trailing characters at line 1 column 3"},
        // A NUL byte is a byte like any other, not the end of the text.
        {std::string("1\0", 2), "error: trailing characters at line 1 column 2"},
        {std::string("12\0x", 4), "error: trailing characters at line 1 column 3"},
        {std::string("[1] \0[", 5), "error: trailing characters at line 1 column 5"},
        {std::string("\"a\"\0\"b\"", 7), "error: trailing characters at line 1 column 4"},
        {std::string("\0", 1), "error: expected value at line 1 column 1"},
        {std::string("[1\0]", 4), "error: expected `,` or `]` at line 1 column 3"},
        {std::string("\"a\0\"", 4), "error: control character (\\u0000-\\u001F) found while "
                                    "parsing a string at line 1 column 3"},
    });
}

TEST(JsonReaderTest, AcceptsNestingUpTo127Levels) {
    EXPECT_TRUE(parse_json(nested_arrays(127)).has_value());

    // The innermost value is an empty array, which is a level of its own, so 126 objects around it
    // make 127 levels.
    std::string objects;
    for (int i = 0; i < 126; ++i) {
        objects += "{\"a\":";
    }
    objects += "[]" + std::string(126, '}');
    EXPECT_TRUE(parse_json(objects).has_value());
}

TEST(JsonReaderTest, RefusesNesting128LevelsDeepAtTheOpeningBracket) {
    EXPECT_EQ(outcome(nested_arrays(128)), "error: recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(outcome("[\n" + nested_arrays(127) + "\n]"),
              "error: recursion limit exceeded at line 2 column 127");
    // The limit is met before the missing end of the text.
    EXPECT_EQ(outcome(std::string(200, '[')),
              "error: recursion limit exceeded at line 1 column 128");
}

TEST(JsonReaderTest, ClassifiesNumbersByHowTheyAreWritten) {
    // A fraction or an exponent makes a Float, and otherwise the sign and the range decide.
    // 18446744073709551615 is 2^64 - 1 and stays Unsigned, while one more no longer fits and
    // becomes a Float. In the same way -9223372036854775808 is the least 64-bit signed value, and
    // one less becomes a Float. 1e2 is a Float although its value is whole, so it is written back
    // as 100.0.
    const struct {
        std::string text;
        JsonKind kind;
        std::string written;
    } cases[] = {
        {"0", JsonKind::Unsigned, "0"},
        {"-0", JsonKind::Signed, "0"},
        {"42", JsonKind::Unsigned, "42"},
        {"18446744073709551615", JsonKind::Unsigned, "18446744073709551615"},
        {"18446744073709551616", JsonKind::Float, "1.8446744073709552e19"},
        {"-1", JsonKind::Signed, "-1"},
        {"-9223372036854775808", JsonKind::Signed, "-9223372036854775808"},
        {"-9223372036854775809", JsonKind::Float, "-9.223372036854776e18"},
        {"1.0", JsonKind::Float, "1.0"},
        {"1e2", JsonKind::Float, "100.0"},
        {"1E+2", JsonKind::Float, "100.0"},
        {"-0.0", JsonKind::Float, "-0.0"},
        {"2.5e-3", JsonKind::Float, "0.0025"},
        {"1e-400", JsonKind::Float, "0.0"},
        {"1.7976931348623157e308", JsonKind::Float, "1.7976931348623157e308"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = parse_json(c.text);
        // The streamed message is evaluated only when the assertion fails, which is just the case
        // in which there is an error to ask for.
        ASSERT_TRUE(value.has_value()) << value.error().text();
        EXPECT_EQ(value->kind(), c.kind);
        EXPECT_EQ(write_json(*value), c.written);
    }
}

// A count takes no integer written with a minus sign, -0 included; as a
// number, -0 is the integer 0.
TEST(JsonReaderTest, MinusZeroIsASignedZero) {
    const JsonValue zero = *parse_json("0");
    const JsonValue minus_zero = *parse_json("-0");
    EXPECT_EQ(minus_zero.kind(), JsonKind::Signed);
    EXPECT_EQ(minus_zero.as_u64(), std::nullopt);
    EXPECT_EQ(minus_zero.as_i64(), 0);
    EXPECT_EQ(minus_zero.as_f64(), 0.0);
    // Equality looks at the integer's value and not at its kind, so Signed 0 equals Unsigned 0
    // both ways round. The float -0.0 is still a different value from the integer, and the rule
    // carries on into arrays and objects.
    EXPECT_EQ(minus_zero, zero);
    EXPECT_EQ(zero, minus_zero);
    EXPECT_EQ(minus_zero, JsonValue::integer(0));
    EXPECT_NE(minus_zero, *parse_json("-0.0"));
    EXPECT_EQ(*parse_json("[-0, {\"a\": -0}]"), *parse_json("[0, {\"a\": 0}]"));

    const struct {
        std::string text;
        std::string as_count;   // read_u64
        std::string as_integer; // read_i64(0, 10)
    } cases[] = {
        {"0", "0", "0"},
        {"-0", "invalid value: integer `-0`, expected u64 at line 1 column 2", "0"},
        {" -0 ", "invalid value: integer `-0`, expected u64 at line 1 column 3", "0"},
        {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2",
         "invalid value: integer `-1`, expected i64 at line 1 column 2"},
        {"-0.0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 4",
         "invalid type: floating point `-0.0`, expected i64 at line 1 column 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each way of reading gets a reader of its own, because a read moves the reader past the
        // number.
        JsonReader count(c.text);
        const auto u = count.read_u64();
        EXPECT_EQ(u ? std::to_string(*u) : u.error().text(), c.as_count);
        JsonReader integer(c.text);
        const auto i = integer.read_i64(0, 10);
        EXPECT_EQ(i ? std::to_string(*i) : i.error().text(), c.as_integer);
    }

    // Read from the value, -0 keeps its class.
    JsonReader from_value(minus_zero);
    const auto u = from_value.read_u64();
    ASSERT_FALSE(u.has_value());
    // A reader over a JsonValue has no text to point into, so the message ends without a line and
    // column.
    EXPECT_EQ(u.error().text(), "invalid value: integer `-0`, expected u64");
}

TEST(JsonReaderTest, RefusesMalformedAndOverflowingNumbers) {
    // Only overflow is out of range: 1e400 is refused here, while 1e-400 is accepted elsewhere and
    // becomes 0.0. A number cut short by the end of the text counts as EOF, but one followed by a
    // wrong byte is an invalid number. In 0x10 the number 0 is already complete, so the x is
    // merely a trailing character.
    expect_outcomes({
        {"1e400", "error: number out of range at line 1 column 5"},
        {"[-1e400]", "error: number out of range at line 1 column 7"},
        {"01", "error: invalid number at line 1 column 2"},
        {"[-01]", "error: invalid number at line 1 column 4"},
        {"-", "error: EOF while parsing a value at line 1 column 1"},
        {"-a", "error: invalid number at line 1 column 2"},
        {"1.", "error: EOF while parsing a value at line 1 column 2"},
        {"1.e5", "error: invalid number at line 1 column 3"},
        {"1e+", "error: EOF while parsing a value at line 1 column 3"},
        {".5", "error: expected value at line 1 column 1"},
        {"+1", "error: expected value at line 1 column 1"},
        {"NaN", "error: expected value at line 1 column 1"},
        {"Infinity", "error: expected value at line 1 column 1"},
        {"0x10", "error: trailing characters at line 1 column 2"},
    });
}

TEST(JsonReaderTest, DecodesStrings) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {"\"\xF0\x9F\x98\x80 \xE2\x82\xAC\"", "\xF0\x9F\x98\x80 \xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = parse_json(c.text);
        ASSERT_TRUE(value.has_value()) << value.error().text();
        // as_string gives a pointer that is null for other kinds, so the test has to stop here
        // before the next line dereferences it.
        ASSERT_NE(value->as_string(), nullptr);
        EXPECT_EQ(*value->as_string(), c.expected);
    }
}

TEST(JsonReaderTest, RefusesInvalidUtf8AndBrokenEscapes) {
    expect_outcomes({
        {"\"\x80\"", "error: invalid unicode code point at line 1 column 2"},
        {"\"ab\xC0\xAF\"", "error: invalid unicode code point at line 1 column 4"},
        {"\"\xED\xA0\x80\"", "error: invalid unicode code point at line 1 column 2"},
        {"\"\xF4\x90\x80\x80\"", "error: invalid unicode code point at line 1 column 2"},
        {"\"\xE2\x82\"", "error: invalid unicode code point at line 1 column 2"},
        {"{\"\xFF\":1}", "error: invalid unicode code point at line 1 column 3"},
        {R"("\ud800")", "error: unexpected end of hex escape at line 1 column 8"},
        {R"("\udc00")", "error: lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800\u0041")", "error: lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\ud800\ud800")", "error: lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\x")", "error: invalid escape at line 1 column 3"},
        {R"("\u12g4")", "error: invalid escape at line 1 column 6"},
        {"\"a\tb\"", "error: control character (\\u0000-\\u001F) found while parsing a string at "
                     "line 1 column 3"},
        {"\"abc", "error: EOF while parsing a string at line 1 column 4"},
    });
}

TEST(JsonReaderTest, NamesSyntaxErrorsWithTheirPosition) {
    expect_outcomes({
        {"[1,]", "error: trailing comma at line 1 column 4"},
        {"{\"a\":1,\n}", "error: trailing comma at line 2 column 1"},
        {"[1 2]", "error: expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "error: expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "error: expected `:` at line 1 column 6"},
        {"{1:2}", "error: key must be a string at line 1 column 2"},
        {"[1,\n 2,\n x]", "error: expected value at line 3 column 2"},
        {"[tru]", "error: expected ident at line 1 column 5"},
        {"nul", "error: EOF while parsing a value at line 1 column 3"},
        {"[", "error: EOF while parsing a list at line 1 column 1"},
        {"[\n", "error: EOF while parsing a list at line 2 column 0"},
        {"[1,", "error: EOF while parsing a value at line 1 column 3"},
        {"{", "error: EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "error: EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "error: EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "error: EOF while parsing an object at line 1 column 6"},
        // Columns count bytes: the two-byte letter takes two.
        {"[\"\xC3\xA9\", x]", "error: expected value at line 1 column 8"},
    });
}

// A token keeps its kind and its offset whole up to the largest offset.
constexpr bool token_keeps(detail::TokenKind kind, std::size_t end) {
    // The payload has all 64 bits set, so any overlap between it and the packed kind and offset
    // would change one of the three compared values.
    const detail::Token token(kind, end, ~std::uint64_t{0});
    return token.kind() == kind && token.end() == end && token.bits == ~std::uint64_t{0};
}
// These run at compile time and try the offsets 0, the largest and one below it, where a kind
// spilling into the offset's bits would show first.
static_assert(token_keeps(detail::TokenKind::Null, 0));
static_assert(token_keeps(detail::TokenKind::Error, detail::max_token_offset));
static_assert(token_keeps(detail::TokenKind::EndObject, detail::max_token_offset - 1));

TEST(JsonReaderTest, RefusesATextTooLongForItsOffsetsWithoutReadingIt) {
    // A view that claims far more bytes than it has: only its length may be
    // looked at.
    const std::string held = "[1, 2]";
    // One more than the largest offset is the shortest length that must be refused. The view's
    // memory ends after six bytes, so reading on through it would leave the string.
    const std::string_view too_long(held.data(), detail::max_token_offset + 1);
    EXPECT_EQ(outcome(too_long), "error: text too long at line 1 column 0");

    JsonReader reader(too_long);
    // The refusal is not a one-time answer: peek fails, and a read after it still returns the same
    // error.
    EXPECT_FALSE(reader.peek().has_value());
    const auto count = reader.read_u64();
    ASSERT_FALSE(count.has_value());
    EXPECT_EQ(count.error().text(), "text too long at line 1 column 0");
}

TEST(JsonReaderTest, RefusesATextItHasNoRoomForAsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GTEST_SKIP returns from the test, so the huge request below is never made in such a build.
    GTEST_SKIP() << "the sanitizer's allocator stops the program on a request this large";
#endif
    // A view that claims 32 PiB, within what a token can place: the room for
    // its tokens cannot be had, and that must come back as an error.
    const std::string held = "[1, 2]";
    // The shift needs a std::size_t wider than 55 bits, so this test expects a 64-bit platform.
    const std::string_view huge(held.data(), std::size_t{1} << 55);
    EXPECT_EQ(outcome(huge), "error: out of memory at line 1 column 0");
}

TEST(JsonReaderTest, KeepsTheLastOfARepeatedMember) {
    // The rule holds at every depth shown: the outer b ends as 3 and the inner x as 2. The written
    // object has its members sorted by name, which is why a comes before b although b was read
    // first.
    auto value = parse_json(R"({"b":1,"a":{"x":1,"x":2},"b":3})");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(write_json(*value), R"({"a":{"x":2},"b":3})");
}

} // namespace
} // namespace velk::json
