// The reader's byte scanning where it takes shortcuts: runs of plain string
// bytes and of indentation are passed over in blocks, so every kind of byte
// is tried at every offset around a block's edges; escaped strings are
// decoded aside while plain ones are read in place; numbers at the edges of
// a double.

#include "json_test_support.hpp"
#include "velk/base/json/json_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace velk::json {
namespace {

const auto outcome = testing::json_outcome;

// What a string holding `middle` after `before` plain bytes reads as: every
// kind of byte at every offset of the first blocks.
TEST(JsonScanTest, StringBytesAtEveryOffset) {
    struct Byte {
        std::string in_text;
        std::string written; // the written value's middle, or empty for an error
        std::string error;   // with {} for the 1-based column of the byte
    };
    const Byte bytes[] = {
        {"\\n", "\\n", ""},
        {"\\u00e9", "\xC3\xA9", ""},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80", ""},
        {"\xC3\xA9", "\xC3\xA9", ""},
        {"\xE2\x82\xAC", "\xE2\x82\xAC", ""},
        {"\x7F", "\x7F", ""},
        {"\x01", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        {std::string(1, '\0'), "",
         "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\xFF", "", "invalid unicode code point"},
        {"\xED\xA0\x80", "", "invalid unicode code point"},
        {"\xC3", "", "invalid unicode code point"},
    };
    for (std::size_t before = 0; before <= 40; ++before) {
        for (const Byte& byte : bytes) {
            const std::string text = "\"" + std::string(before, 'a') + byte.in_text +
                                     std::string(40 - before, 'b') + "\"";
            SCOPED_TRACE(text);
            if (byte.error.empty()) {
                EXPECT_EQ(outcome(text), "\"" + std::string(before, 'a') + byte.written +
                                             std::string(40 - before, 'b') + "\"");
            } else {
                EXPECT_EQ(outcome(text), "error: " + byte.error + " at line 1 column " +
                                             std::to_string(before + 2));
            }
        }
    }
}

TEST(JsonScanTest, StringsThatEndOrBreakOffNearABlockEdge) {
    for (std::size_t length = 0; length <= 40; ++length) {
        const std::string body(length, 'x');
        SCOPED_TRACE(length);
        EXPECT_EQ(outcome("[\"" + body + "\"]"), "[\"" + body + "\"]");
        EXPECT_EQ(outcome("[\"" + body), "error: EOF while parsing a string at line 1 column " +
                                             std::to_string(length + 2));
        EXPECT_EQ(outcome("[\"" + body + "\\"),
                  "error: EOF while parsing a string at line 1 column " +
                      std::to_string(length + 3));
    }
}

TEST(JsonScanTest, IndentationOfEveryLength) {
    for (std::size_t spaces = 0; spaces <= 40; ++spaces) {
        const std::string indent(spaces, ' ');
        SCOPED_TRACE(spaces);
        EXPECT_EQ(outcome("[\n" + indent + "1," + indent + "\t2\n" + indent + "]" + indent),
                  "[1,2]");
        EXPECT_EQ(outcome("[\n" + indent + "x]"),
                  "error: expected value at line 2 column " + std::to_string(spaces + 1));
        EXPECT_EQ(outcome("[1" + indent),
                  "error: EOF while parsing a list at line 1 column " + std::to_string(spaces + 2));
    }
}

// Plain and escaped strings and names side by side keep their own texts,
// whether read whole or as a record.
TEST(JsonScanTest, EscapedAndPlainStringsSideBySide) {
    const std::string text =
        R"({"plain": "one", "a\"b": "t\u00e9\tx", "c\\d": ["\/", "", "two", "\u0000"]})";
    EXPECT_EQ(outcome(text), R"({"a\"b":"té\tx","c\\d":["/","","two","\u0000"],"plain":"one"})");

    constexpr JsonField fields[] = {{"plain"}, {"a\"b"}, {"c\\d", FieldPresence::Optional}};
    const JsonRecordShape shape{"struct Pair", fields};
    JsonReader reader(text);
    std::string plain;
    std::string quoted;
    auto read =
        reader.read_record(shape, [&](std::size_t field, JsonReader& r) -> JsonResult<void> {
            if (field == 0) {
                return store(plain, r.read_string());
            }
            if (field == 1) {
                return store(quoted, r.read_string());
            }
            return r.skip_value();
        });
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(plain, "one");
    EXPECT_EQ(quoted, "t\xC3\xA9\tx");
}

// "01" is the number 0 followed by a bad digit: a reader that refuses the 0
// says so first, as errors come in document order.
TEST(JsonScanTest, ALeadingZeroIsReadBeforeTheDigitAfterIt) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"[01]", "invalid type: integer `0`, expected a string at line 1 column 2"},
        {"[-01]", "invalid type: integer `-0`, expected a string at line 1 column 3"},
        {"[\"a\", 00]", "invalid type: integer `0`, expected a string at line 1 column 7"},
        {"[\"a\", 1x]", "invalid type: integer `1`, expected a string at line 1 column 7"},
        {"[\"a\", 1.]", "invalid number at line 1 column 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonReader reader(c.text);
        auto read = reader.read_array("a sequence", [](JsonReader& r) -> JsonResult<void> {
            auto text = r.read_string();
            if (!text) {
                return std::unexpected(std::move(text.error()));
            }
            return {};
        });
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text(), c.error);
    }
    EXPECT_EQ(outcome("01"), "error: invalid number at line 1 column 2");
}

TEST(JsonScanTest, NumbersAtTheEdgesOfADouble) {
    const auto read_float = [](std::string_view text) {
        auto value = parse_json(text);
        EXPECT_TRUE(value) << text;
        return value ? value->as_f64().value_or(1.0) : 1.0;
    };
    EXPECT_EQ(read_float("4.9e-324"), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(read_float("1.7976931348623157e308"), std::numeric_limits<double>::max());
    const double negative_zero = read_float("-1e-400");
    EXPECT_EQ(negative_zero, 0.0);
    EXPECT_TRUE(std::signbit(negative_zero));
    EXPECT_EQ(read_float("0.0000000000000000000000000000000000000000000000000000000000001e-300"),
              0.0);
    EXPECT_EQ(outcome("[1.797693134862316e308]"), "error: number out of range at line 1 column 22");
    EXPECT_EQ(outcome("-" + std::string(400, '9')),
              "error: number out of range at line 1 column 401");
}

} // namespace
} // namespace velk::json
