#include "json_test_support.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace velk::json {
namespace {

JsonValue members(std::vector<JsonMember> list) {
    return JsonValue::object(JsonObject::from_members(std::move(list)));
}

JsonValue items(std::vector<JsonValue> list) {
    return JsonValue::array(std::move(list));
}

// Every kind, nested empties, escapes and the float forms.
JsonValue sample_document() {
    return members({
        {"s", JsonValue::string("q\"b\\s\n\t\x01\x1f\x7f/\xC3\xA9")},
        {"n",
         items({JsonValue::number(1.0), JsonValue::number(1e20), JsonValue::number(-0.0),
                JsonValue::number(5e-324), JsonValue::number(std::nan("")), JsonValue::integer(0),
                JsonValue::integer(-7), JsonValue::unsigned_integer(18446744073709551615u)})},
        {"e", members({{"o", members({})}, {"a", items({})}, {"aa", items({items({})})}})},
        {"t", JsonValue::boolean(true)},
        {"z", JsonValue::null()},
    });
}

TEST(JsonWriterTest, WritesCompactTextWithoutWhiteSpace) {
    EXPECT_EQ(write_json(sample_document()),
              "{\"e\":{\"a\":[],\"aa\":[[]],\"o\":{}},"
              "\"n\":[1.0,1e20,-0.0,5e-324,null,0,-7,18446744073709551615],"
              "\"s\":\"q\\\"b\\\\s\\n\\t\\u0001\\u001f\x7f/\xC3\xA9\",\"t\":true,\"z\":null}");
}

TEST(JsonWriterTest, WritesPrettyTextWithTwoSpaceIndentation) {
    EXPECT_EQ(write_json(sample_document(), JsonStyle::Pretty),
              "{\n"
              "  \"e\": {\n"
              "    \"a\": [],\n"
              "    \"aa\": [\n"
              "      []\n"
              "    ],\n"
              "    \"o\": {}\n"
              "  },\n"
              "  \"n\": [\n"
              "    1.0,\n"
              "    1e20,\n"
              "    -0.0,\n"
              "    5e-324,\n"
              "    null,\n"
              "    0,\n"
              "    -7,\n"
              "    18446744073709551615\n"
              "  ],\n"
              "  \"s\": \"q\\\"b\\\\s\\n\\t\\u0001\\u001f\x7f/\xC3\xA9\",\n"
              "  \"t\": true,\n"
              "  \"z\": null\n"
              "}");
    EXPECT_EQ(write_json(items({}), JsonStyle::Pretty), "[]");
    EXPECT_EQ(write_json(members({}), JsonStyle::Pretty), "{}");
    EXPECT_EQ(write_json(JsonValue::string("a"), JsonStyle::Pretty), "\"a\"");
}

TEST(JsonWriterTest, WritesFloatsInTheirShortestFormThatReadsAsAFloat) {
    const struct {
        double value;
        std::string text;
    } cases[] = {
        {1.0, "1.0"},
        {-2.0, "-2.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1e20, "1e20"},
        {1.5e300, "1.5e300"},
        {1e-5, "0.00001"},
        {1.25e-5, "0.0000125"},
        {1e-6, "1e-6"},
        {-2.5e-7, "-2.5e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json_float_text(c.value), c.text);
    }
}

TEST(JsonWriterTest, FloatTextReadsBackAsTheSameDouble) {
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        const double value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) {
            continue;
        }
        const std::string text = json_float_text(value);
        auto read = parse_json(text);
        ASSERT_TRUE(read.has_value()) << text;
        ASSERT_EQ(read->kind(), JsonKind::Float) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*read->as_f64()),
                  std::bit_cast<std::uint64_t>(value))
            << text;
    }
}

TEST(JsonWriterTest, EscapesStringsAndKeepsOutputValidUtf8) {
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"plain / text", R"("plain / text")"},
        {"\"\\", R"("\"\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x1b", 2), R"("\u0000\u001b")"},
        {"\x7f", "\"\x7f\""},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        // Invalid UTF-8: one U+FFFD per maximal subpart.
        {"a\xE2\x82"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xFF\xFE", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(write_json(JsonValue::string(c.text)), c.written);
        EXPECT_EQ(write_json(members({{c.text, JsonValue::null()}})), "{" + c.written + ":null}");
    }
}

TEST(JsonWriterTest, WritesRecordFieldsInTheGivenOrder) {
    JsonWriter w(JsonStyle::Pretty);
    w.begin_object();
    w.key("run_id");
    w.string("r1");
    w.key("finished_at");
    w.null();
    w.key("records");
    w.begin_array();
    w.begin_object();
    w.key("seq");
    w.unsigned_integer(0);
    w.key("context_state");
    w.value(members({{"b", items({JsonValue::boolean(true)})},
                     {"a", JsonValue::number(2.5)},
                     {"B", JsonValue::integer(1)}}));
    w.end_object();
    w.end_array();
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.end_object();
    EXPECT_EQ(w.text(), "{\n"
                        "  \"run_id\": \"r1\",\n"
                        "  \"finished_at\": null,\n"
                        "  \"records\": [\n"
                        "    {\n"
                        "      \"seq\": 0,\n"
                        "      \"context_state\": {\n"
                        "        \"B\": 1,\n"
                        "        \"a\": 2.5,\n"
                        "        \"b\": [\n"
                        "          true\n"
                        "        ]\n"
                        "      }\n"
                        "    }\n"
                        "  ],\n"
                        "  \"empty\": []\n"
                        "}");

    JsonWriter compact;
    compact.begin_object();
    compact.key("z");
    compact.integer(-1);
    compact.key("a");
    compact.number(1e21);
    compact.end_object();
    EXPECT_EQ(compact.take(), R"({"z":-1,"a":1e21})");
}

TEST(JsonWriterTest, WritesValuesNestedFarDeeperThanTheReaderAccepts) {
    constexpr std::size_t depth = 200000;
    JsonValue value = testing::nested_value(depth, JsonValue::integer(1));
    const std::string text = write_json(value);
    EXPECT_EQ(text.size(), 1 + depth / 2 * 2 + depth / 2 * 6);
    EXPECT_EQ(text.substr(0, 8), "{\"k\":[{\"");
}

} // namespace
} // namespace velk::json
