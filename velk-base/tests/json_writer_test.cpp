/*
 * Checks the JSON writer against exact texts, against the parser and against itself. Fixed
 * documents and tables pin layout, escapes and float forms; random doubles are written and read
 * back. The streaming tests call the writer step by step and check that separators and indentation
 * come out right around literal keys, repeated text, raw members and dropped text. The last group
 * feeds compact_value() ready-made JSON text in several surroundings and expects what value()
 * writes for the parsed tree, including when the text lies in the writer's own buffer or is
 * malformed.
 */
#include "json_test_support.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace velk::json {
namespace {

// Goes through from_members(), so the written order is that of the names, not that of the list:
// sample_document() gives s, n, e, t, z and the expected texts have e, n, s, t, z.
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
    // Empty containers stay on one line at any depth, a colon is followed by one space, and no
    // line break follows the last bracket.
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
    // Rows on both sides of each change of form: 1e15 is still written in plain digits and 1e16
    // with an exponent, 1e-5 in plain digits and 1e-6 with an exponent. The rows from
    // 9007199254740991 to 9007199254740994 lie around 2^53, where doubles stop holding every
    // integer.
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
        {-5.0, "-5.0"},
        {123456789.0, "123456789.0"},
        {9007199254740991.0, "9007199254740991.0"},
        {-9007199254740991.0, "-9007199254740991.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {9007199254740994.0, "9007199254740994.0"},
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
        // Random bits give NaN or an infinity about once in 2048 draws; those are written as null
        // and have no number to read back.
        if (!std::isfinite(value)) {
            continue;
        }
        const std::string text = json_float_text(value);
        auto read = parse_json(text);
        ASSERT_TRUE(read.has_value()) << text;
        // The text needs a point or an exponent, or the reader would take a whole number for an
        // integer and its kind would change.
        ASSERT_EQ(read->kind(), JsonKind::Float) << text;
        // Bits are compared because == would let -0.0 pass for 0.0.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*read->as_f64()),
                  std::bit_cast<std::uint64_t>(value))
            << text;
    }
}

TEST(JsonWriterTest, WritesWholeNumbersAsTheirIntegerAndPointZero) {
    std::mt19937_64 random(20240612);
    // Up to 2^53 - 1 on either side of zero, so each integer converts to a double exactly and the
    // text can be compared with the integer's own digits.
    std::uniform_int_distribution<std::int64_t> below_2_53(-(std::int64_t{1} << 53) + 1,
                                                           (std::int64_t{1} << 53) - 1);
    for (int i = 0; i < 20000; ++i) {
        // Small magnitudes as often as large ones.
        const std::int64_t whole = below_2_53(random) >> (i % 53);
        // The shift rounds towards minus infinity, so only nonnegative numbers can end at 0: with
        // a shift of 52, the results are -2, -1, 0 and 1.
        if (whole == 0)
            continue;
        const std::string text = json_float_text(static_cast<double>(whole));
        // The largest magnitude, 9007199254740991, is below 1e16, so the exponent form never comes
        // into play here.
        ASSERT_EQ(text, std::to_string(whole) + ".0");
        auto read = parse_json(text);
        ASSERT_TRUE(read.has_value()) << text;
        ASSERT_EQ(*read->as_f64(), static_cast<double>(whole)) << text;
    }
}

TEST(JsonWriterTest, EscapesStringsAndKeepsOutputValidUtf8) {
    // The text with a NUL byte is given its length, since a plain literal would end at the NUL. In
    // the invalid rows a cut-off but well-begun sequence such as E2 82 becomes one replacement
    // character, while ED A0 80 becomes three because A0 may not follow ED.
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
        // The same text as a member name: names must go through the same escaping and replacement
        // as string values, in both layouts.
        EXPECT_EQ(write_json(members({{c.text, JsonValue::null()}})), "{" + c.written + ":null}");
        EXPECT_EQ(write_json(members({{c.text, JsonValue::null()}}), JsonStyle::Pretty),
                  "{\n  " + c.written + ": null\n}");
    }
}

// Names passed to key() stay in the order of the calls, so run_id comes before finished_at. Only
// the object handed over whole through value() is sorted, giving B, a, b.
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
    // A whole tree placed in the middle of a streamed record has to take over the writer's current
    // depth: its members are indented by eight spaces, not two.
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

    // The default layout is compact. "z" before "a" shows again that streamed keys are not sorted.
    JsonWriter compact;
    compact.begin_object();
    compact.key("z");
    compact.integer(-1);
    compact.key("a");
    compact.number(1e21);
    compact.end_object();
    EXPECT_EQ(compact.take(), R"({"z":-1,"a":1e21})");
}

TEST(JsonWriterTest, LiteralKeysWriteWhatKeysWrite) {
    // Keys first and later in their object, after scalars and containers,
    // in both layouts, with room taken in advance or not.
    const auto document = [](JsonWriter& w, bool literal, std::size_t room) {
        // Writes the same name either way. A name other than "a" or "seq" falls into the last
        // branch and becomes "context_state", so a new name in the document needs a branch of its
        // own.
        const auto name = [&](std::string_view text) {
            if (!literal)
                w.key(text);
            else if (text == "a")
                w.literal_key("a");
            else if (text == "seq")
                w.literal_key("seq");
            else
                w.literal_key("context_state");
        };
        w.reserve(room);
        w.begin_array();
        w.begin_object();
        name("seq");
        w.unsigned_integer(7);
        name("context_state");
        w.begin_object();
        name("a");
        w.string("x");
        w.end_object();
        name("a");
        w.begin_array();
        w.boolean(false);
        w.null();
        w.end_array();
        w.end_object();
        w.begin_object();
        name("a");
        w.number(-0.5);
        w.end_object();
        w.end_array();
    };
    for (const JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
        // Without room and with a single byte the text has to grow while keys are written; 4096
        // bytes hold the whole document from the start.
        for (const std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{4096}}) {
            JsonWriter by_key(style);
            JsonWriter by_literal(style);
            document(by_key, false, room);
            document(by_literal, true, room);
            EXPECT_EQ(by_literal.text(), by_key.text());
        }
    }
    // The comparison above only shows that both ways agree, so the text itself is checked once
    // here.
    JsonWriter compact;
    document(compact, true, 0);
    EXPECT_EQ(compact.take(),
              R"([{"seq":7,"context_state":{"a":"x"},"a":[false,null]},{"a":-0.5}])");
}

TEST(JsonWriterTest, RepeatsTextItWroteAsValuesAndMembers) {
    JsonWriter w;
    w.begin_array();
    w.begin_object();
    w.literal_key("a");
    // Positions are kept as offsets, because the text may move when it grows. At this point it is
    // [{"a": and the offset is 6. The array written next takes 7 bytes, so value_to is 13, the
    // comma sits at 13 and the members run from 14 to 31.
    const std::size_t value_from = w.text().size();
    w.begin_array();
    w.integer(1);
    w.string("x");
    w.end_array();
    const std::size_t value_to = w.text().size();
    const std::size_t members_from = value_to + 1; // after the comma
    w.literal_key("b");
    w.null();
    w.literal_key("c");
    w.boolean(true);
    const std::size_t members_to = w.text().size();
    w.end_object();
    // As a value after a key, as array items first and later, as the
    // first and a later member of an object; the text grows past its room
    // on the way.
    for (int round = 0; round < 200; ++round) {
        w.begin_object();
        w.literal_key("v");
        // repeat() supplies the separator but no key, so the value follows the key directly, while
        // the members after it get a comma in front.
        w.repeat(value_from, value_to - value_from);
        w.repeat(members_from, members_to - members_from);
        w.end_object();
        w.begin_array();
        w.repeat(value_from, value_to - value_from);
        w.repeat(value_from, value_to - value_from);
        w.end_array();
        w.begin_object();
        // As the first thing in an object the repeated members take no comma. Their range begins
        // after the original comma for this reason.
        w.repeat(members_from, members_to - members_from);
        w.end_object();
    }
    w.end_array();
    std::string expected = R"([{"a":[1,"x"],"b":null,"c":true})";
    for (int round = 0; round < 200; ++round)
        expected += R"(,{"v":[1,"x"],"b":null,"c":true},[[1,"x"],[1,"x"]],{"b":null,"c":true})";
    EXPECT_EQ(w.text(), expected + "]");
}

// Members kept as text go in with the separators around them: first in
// their object, after a member, before one, and not at all when empty.
TEST(JsonWriterTest, RawMembersJoinTheMembersAroundThem) {
    JsonWriter w;
    w.begin_array();
    w.begin_object();
    // The raw text opens the object, so no comma goes before it, but the writer must know that
    // members are now present and put one before "c".
    w.raw_members(R"("a":1,"b":[2])");
    w.literal_key("c");
    w.null();
    w.end_object();
    w.begin_object();
    w.literal_key("i");
    w.unsigned_integer(7);
    w.raw_members(R"("id":"x")");
    // Empty text must leave neither a comma nor a change in what the writer expects next; the
    // object closes straight after "id".
    w.raw_members("");
    w.end_object();
    w.end_array();
    EXPECT_EQ(w.text(), R"([{"a":1,"b":[2],"c":null},{"i":7,"id":"x"}])");
}

// A text handed on in parts: after a drop the writer goes on where it
// stood, and the parts joined are the whole text.
TEST(JsonWriterTest, TextDroppedInPartsJoinsToTheWholeText) {
    for (const JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
        // Both writers get identical calls and only `parts` is emptied in between, so `whole`
        // shows what the joined pieces must be.
        JsonWriter whole(style);
        JsonWriter parts(style);
        std::string joined;
        for (JsonWriter* w : {&whole, &parts}) {
            w->begin_object();
            w->key("records");
            w->begin_array();
        }
        for (int i = 0; i < 5; ++i) {
            for (JsonWriter* w : {&whole, &parts}) {
                w->begin_object();
                w->literal_key("seq");
                w->integer(i);
                w->end_object();
            }
            joined += parts.text();
            // Dropping the text must not forget the open brackets or the items already written. In
            // the compact layout the first piece is {"records":[{"seq":0} and the next has to
            // start with a comma: ,{"seq":1}.
            parts.drop_text();
            EXPECT_TRUE(parts.text().empty());
        }
        for (JsonWriter* w : {&whole, &parts}) {
            w->end_array();
            w->end_object();
        }
        // The closing brackets were written after the last drop and are still in `parts`, so they
        // are added to the joined text.
        EXPECT_EQ(joined + parts.text(), whole.text());
    }
}

TEST(JsonWriterTest, WritesValuesNestedFarDeeperThanTheReaderAccepts) {
    constexpr std::size_t depth = 200000;
    JsonValue value = testing::nested_value(depth, JsonValue::integer(1));
    const std::string text = write_json(value);
    // One byte for the leaf, two for each of the 100000 arrays and six for each of the 100000
    // objects, {"k": and its closing brace: 800001 in all. The even depth puts an object
    // outermost, as the next check expects.
    EXPECT_EQ(text.size(), 1 + depth / 2 * 2 + depth / 2 * 6);
    EXPECT_EQ(text.substr(0, 8), "{\"k\":[{\"");
}

// Where a value goes into a writer: at the top, inside an array, after a key
// three levels in, and as a later item after a comma.
const std::function<void(JsonWriter&, const std::function<void(JsonWriter&)>&)> placements[] = {
    [](JsonWriter& w, const auto& put) { put(w); },
    [](JsonWriter& w, const auto& put) {
        w.begin_array();
        put(w);
        w.end_array();
    },
    [](JsonWriter& w, const auto& put) {
        w.begin_array();
        w.begin_object();
        w.key("a");
        w.begin_object();
        w.literal_key("context");
        put(w);
        // A key after the value shows whether the writer was left at the right depth and knows
        // that a comma is due.
        w.literal_key("next");
        w.null();
        w.end_object();
        w.end_object();
        w.end_array();
    },
    [](JsonWriter& w, const auto& put) {
        w.begin_array();
        // The value goes in twice, so the second one follows whatever state the first left behind,
        // and not just a plain integer.
        w.integer(1);
        put(w);
        put(w);
        w.end_array();
    },
};

// Each value in its compact text: what compact_value() is handed.
const char* const compact_cases[] = {
    "null",
    "true",
    "false",
    "0",
    "-7",
    "1.5",
    "1e20",
    "18446744073709551615",
    R"("")",
    R"("text")",
    "[]",
    "{}",
    "[[]]",
    "[{}]",
    R"({"a":{}})",
    R"({"a":[]})",
    "[1,2,3]",
    R"([[1,[]],{},{"a":[{}]}])",
    R"({"a":1,"b":{"c":[true,null,"x"],"d":{}},"e":[[[-0.5]]]})",
    R"("q\"b")",
    R"("\\")",
    R"("ends with \\")",
    R"("\\\"")",
    R"(["\\",",",":"])",
    R"({"\"":"\\\":{","{,:}":"[,]"})",
    R"({"k\"{":["}]",{"\\\\":"\"]"}]})",
    "\"\xC3\xA9\xE2\x80\x93\xF0\x9F\x98\x80\"",
    R"({"\u0001\n\t":"\u001f"})",
};

TEST(JsonWriterCompactValueTest, PrettyLayoutIsThatOfTheValueItself) {
    for (const char* text : compact_cases) {
        SCOPED_TRACE(text);
        const auto value = parse_json(text);
        ASSERT_TRUE(value.has_value());
        const std::string compact = write_json(*value);
        // Makes sure the case is already in the writer's own compact form, with sorted names and
        // shortest floats. A row written otherwise fails here instead of showing up as a layout
        // difference below.
        ASSERT_EQ(compact, text);
        for (const auto& place : placements) {
            JsonWriter laid_out(JsonStyle::Pretty);
            JsonWriter written(JsonStyle::Pretty);
            // compact_value() sees only bytes and has to find the structure itself, so brackets,
            // commas and colons inside strings, or after an escaped quote, must not break lines.
            // value() works from the parsed tree and serves as the reference.
            place(laid_out, [&](JsonWriter& w) { w.compact_value(compact); });
            place(written, [&](JsonWriter& w) { w.value(*value); });
            EXPECT_EQ(laid_out.text(), written.text());
        }
    }
}

TEST(JsonWriterCompactValueTest, CompactLayoutTakesTheBytesAsTheyAre) {
    for (const char* text : compact_cases) {
        SCOPED_TRACE(text);
        const auto value = parse_json(text);
        ASSERT_TRUE(value.has_value());
        JsonWriter top;
        // The raw row is passed rather than rewritten text, so a byte changed or dropped on the
        // way through would show.
        top.compact_value(text);
        EXPECT_EQ(top.text(), text);
        for (const auto& place : placements) {
            JsonWriter laid_out;
            JsonWriter written;
            place(laid_out, [&](JsonWriter& w) { w.compact_value(text); });
            place(written, [&](JsonWriter& w) { w.value(*value); });
            EXPECT_EQ(laid_out.text(), written.text());
        }
    }
}

TEST(JsonWriterCompactValueTest, LaysOutTextsThatTakeMoreThanOneRoundOfRoom) {
    // Deep nesting grows the indentation past any first guess of room; a
    // long string does not fit the room a short text takes.
    const JsonValue values[] = {
        testing::nested_value(600, JsonValue::integer(1)),
        items({JsonValue::string(std::string(100000, 'x')), JsonValue::integer(2)}),
        members({{std::string(5000, '\\'), items({members({}), JsonValue::string("\"")})}}),
    };
    // The first value is 2401 bytes in compact form, but at the top level its pretty form needs
    // 720000 spaces of indentation: 360600 before the contents of its 600 layers and 359400 before
    // the closing brackets. In the last one, 5000 backslashes double to 10000 bytes when escaped.
    for (const JsonValue& value : values) {
        const std::string compact = write_json(value);
        for (const auto& place : placements) {
            JsonWriter laid_out(JsonStyle::Pretty);
            JsonWriter written(JsonStyle::Pretty);
            place(laid_out, [&](JsonWriter& w) { w.compact_value(compact); });
            place(written, [&](JsonWriter& w) { w.value(value); });
            EXPECT_EQ(laid_out.text(), written.text());
        }
    }
}

TEST(JsonWriterCompactValueTest, TakesPartsOfItsOwnTextWhileThatMoves) {
    const std::string_view first = R"({"a":[1,{"b":"c"}],"d":"\"\\"})";
    // Compact: the room filled to its end, so that the separator moves the
    // text before the part is copied.
    JsonWriter w;
    w.begin_array();
    w.compact_value(first);
    // Copies the writer with its array still open. From here on both get the same calls, except
    // that this one receives parts as separate strings and so shows the expected text.
    JsonWriter from_copy = w;
    for (int round = 0; round < 12; ++round) {
        const std::size_t gap = w.text().capacity() - w.text().size();
        if (gap > 0) {
            // The comma takes one byte of the gap and the digits the rest: a gap of 10 is filled
            // by a comma and nine digits. The assertion after this confirms that no room is left.
            w.compact_value(std::string(gap - 1, '1'));
            from_copy.compact_value(std::string(gap - 1, '1'));
        }
        ASSERT_EQ(w.text().capacity(), w.text().size());
        // Skips the opening bracket, so the part is the first value again. The view is taken anew
        // each round because the text may have moved since the last one.
        const std::string_view part = std::string_view(w.text()).substr(1, first.size());
        // The copy has to be made before the next call: once `w` grows, its old buffer may be gone
        // and `part` would point into it.
        from_copy.compact_value(std::string(part));
        w.compact_value(part);
        ASSERT_EQ(w.text(), from_copy.text());
    }
    // Pretty: parts of every length, so that the text outgrows its room
    // at the separator as well as while laying out.
    JsonWriter pretty(JsonStyle::Pretty);
    pretty.begin_array();
    pretty.compact_value(first);
    JsonWriter pretty_from_copy = pretty;
    for (std::size_t round = 0; pretty.text().size() < 65536; ++round) {
        // Lengths run from 0 to 40, so many parts break off inside a string or container, and
        // being pretty text they also contain line breaks and spaces. The test asks only that both
        // writers treat them alike.
        const std::string_view part = std::string_view(pretty.text()).substr(1, round % 41);
        pretty_from_copy.compact_value(std::string(part));
        pretty.compact_value(part);
        ASSERT_EQ(pretty.text(), pretty_from_copy.text());
    }
}

TEST(JsonWriterCompactValueTest, MalformedTextGivesSomeTextAndTheWriterGoesOn) {
    const struct {
        std::string_view text;
        // What the pretty writer lays out at the top; empty: any text.
        std::string_view top;
    } cases[] = {
        {"}}}", ""},
        {"]", ""},
        {"[", "[\n  "},
        {"{\"a\":", "{\n  \"a\": "},
        {"[1,", "[\n  1,\n  "},
        {"{]", ""},
        {"\"abc", "\"abc"},
        {"\"abc\\\"", "\"abc\\\""},
        {"{\"a\\", "{\n  \"a\\"},
        {"", ""},
        {"1 2\t\n", "1 2\t\n"},
        {std::string_view("\0[\0", 3), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        JsonWriter top(JsonStyle::Pretty);
        top.compact_value(c.text);
        // An empty expectation leaves the text unchecked; those rows only require that the call
        // returns and that the writer goes on properly below.
        if (!c.top.empty()) {
            EXPECT_EQ(top.text(), c.top);
        }
        for (const JsonStyle style : {JsonStyle::Pretty, JsonStyle::Compact}) {
            // The writer's own brackets close at its own depth, whatever the
            // text held.
            JsonWriter w(style);
            w.begin_array();
            w.begin_object();
            w.key("a");
            // The text may leave brackets open, as "[1," does, or close more than it opened, as
            // "}}}" does. Neither may change the depth the writer counts for its own containers.
            w.compact_value(c.text);
            w.key("b");
            w.integer(1);
            w.end_object();
            w.end_array();
            // In the pretty layout "b" must be indented by four spaces, for the array and object
            // opened here, with the closing brackets at two and none.
            const std::string tail =
                style == JsonStyle::Pretty ? ",\n    \"b\": 1\n  }\n]" : ",\"b\":1}]";
            // Checked first because a shorter text would make the subtraction below wrap around
            // and substr() throw.
            ASSERT_GE(w.text().size(), tail.size());
            EXPECT_EQ(w.text().substr(w.text().size() - tail.size()), tail);
        }
    }
}

} // namespace
} // namespace velk::json
