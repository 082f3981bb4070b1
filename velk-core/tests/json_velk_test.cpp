/*
 * Checks the conversions between JSON and Velk values in both directions. Reading has two forms:
 * the plain one keeps every object a dict, while the context one also turns suitable objects into
 * refs. Writing gives refs, context refs and templates marker objects with a $ key, and only the
 * ref marker is recognised again on reading. The last two tests chain the directions, one through
 * text and one directly between the value trees.
 */
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/core/json_velk.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace velk::json {
namespace {

JsonValue parsed(std::string_view text) {
    auto value = parse_json(text);
    EXPECT_TRUE(value.has_value()) << text;
    // The default value lets the remaining rows run after a parse failure has been recorded.
    return value ? std::move(*value) : JsonValue();
}

struct FromJsonCase {
    std::string json;
    VelkValue expected;
};

// The spelling of a number decides its kind: 1.0 and 1e2 become doubles though they are whole, and
// an integer too large for signed 64 bits does too. The $ref row stays a dict here, in contrast to
// the context conversion.
TEST(JsonToVelkTest, ConvertsNumbersByClassAndObjectsToDicts) {
    const FromJsonCase cases[] = {
        {"null", VelkValue::null()},
        {"false", VelkValue::boolean(false)},
        {"9223372036854775807", VelkValue::integer(9223372036854775807)},
        {"9223372036854775808", VelkValue::number(9223372036854775808.0)},
        {"-5", VelkValue::integer(-5)},
        {"-0", VelkValue::integer(0)},
        {"1.0", VelkValue::number(1.0)},
        {"1e2", VelkValue::number(100.0)},
        {"\"$name\"", VelkValue::string("$name")},
        {"[1,[\"a\"]]",
         VelkValue::array({VelkValue::integer(1), VelkValue::array({VelkValue::string("a")})})},
        {R"({"b":{"c":true},"a":[]})",
         VelkValue::dict(Dict{{"a", VelkValue::array()},
                              {"b", VelkValue::dict(Dict{{"c", VelkValue::boolean(true)}})}})},
        {R"({"$ref":"doc.pdf","label":"Doc"})",
         VelkValue::dict(
             Dict{{"$ref", VelkValue::string("doc.pdf")}, {"label", VelkValue::string("Doc")}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json_to_velk_value(parsed(c.json)), c.expected);
    }
}

// Only a $ref holding text makes a ref; with the number 5 the object stays a dict. A label that is
// not text is dropped, an empty label is kept as an empty string distinct from no label, and other
// members such as x are lost. The rule also applies inside arrays and nested objects.
TEST(JsonToVelkTest, TurnsContextObjectsWithATextRefIntoRefs) {
    const FromJsonCase cases[] = {
        {R"({"$ref":"doc.pdf","label":"Doc","x":1})",
         VelkValue::ref(VelkRef{"doc.pdf", std::string("Doc")})},
        {R"({"$ref":"doc.pdf","label":5})", VelkValue::ref(VelkRef{"doc.pdf", std::nullopt})},
        {R"({"$ref":"doc.pdf","label":""})", VelkValue::ref(VelkRef{"doc.pdf", std::string()})},
        {R"({"$ref":5})", VelkValue::dict(Dict{{"$ref", VelkValue::integer(5)}})},
        {R"({"$ctxref":"x"})", VelkValue::dict(Dict{{"$ctxref", VelkValue::string("x")}})},
        {R"({"list":[{"$ref":"a"}]})",
         VelkValue::dict(Dict{{"list", VelkValue::array({VelkValue::ref(VelkRef{"a", {}})})}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json_to_context_value(parsed(c.json)), c.expected);
    }
}

// A whole double keeps its .0, so that 3.0 reads back as a number and not an integer. NaN and
// infinity have no JSON form and become null. Arrays and lists both give JSON arrays, so that
// difference is lost. Keys are in byte order, which puts "B" before "a".
TEST(VelkToJsonTest, WritesEachKindInItsJsonForm) {
    const struct {
        VelkValue value;
        std::string json;
    } cases[] = {
        {VelkValue::null(), "null"},
        {VelkValue::boolean(true), "true"},
        {VelkValue::integer(3), "3"},
        {VelkValue::integer(-3), "-3"},
        {VelkValue::number(3.0), "3.0"},
        {VelkValue::number(1.5), "1.5"},
        {VelkValue::number(std::numeric_limits<double>::quiet_NaN()), "null"},
        {VelkValue::number(-std::numeric_limits<double>::infinity()), "null"},
        {VelkValue::string("say \"hi\""), R"("say \"hi\"")"},
        {VelkValue::array({VelkValue::integer(1), VelkValue::list({VelkValue::string("a")})}),
         R"([1,["a"]])"},
        {VelkValue::dict(Dict{
             {"b", VelkValue::integer(1)}, {"a", VelkValue::dict()}, {"B", VelkValue::array()}}),
         R"({"B":[],"a":{},"b":1})"},
        {VelkValue::ref(VelkRef{"u", std::string("L")}), R"({"$ref":"u","label":"L"})"},
        {VelkValue::ref(VelkRef{"u", std::nullopt}), R"({"$ref":"u"})"},
        {VelkValue::ctx_ref("a.b"), R"({"$ctxref":"a.b"})"},
        {VelkValue::template_text("Hi $name"), R"({"$template":"Hi $name"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(write_json(velk_value_to_json(c.value)), c.json);
    }
    // The dict entry point must follow the same rules as a dict wrapped in a value, including {}
    // for an empty one.
    EXPECT_EQ(write_json(dict_to_json(Dict{})), "{}");
    EXPECT_EQ(write_json(dict_to_json(Dict{{"x", VelkValue::number(2.0)}})), R"({"x":2.0})");
}

TEST(VelkToJsonTest, ContextValuesSurviveTheTripThroughJsonText) {
    // The values are chosen for what a trip could lose: a ref without a label, a double with no
    // exact binary form, the smallest 64-bit integer, a newline that needs escaping and an empty
    // dict.
    const VelkValue context = VelkValue::dict(Dict{
        {"answer", VelkValue::array({VelkValue::ref(VelkRef{"a.pdf", std::string("A")}),
                                     VelkValue::ref(VelkRef{"b.pdf", std::nullopt})})},
        {"n", VelkValue::number(0.1)},
        {"count", VelkValue::integer(-9223372036854775807 - 1)},
        {"text", VelkValue::string("line\nbreak \xC3\xA9")},
        {"nested", VelkValue::dict(Dict{{"deeper", VelkValue::dict()}})},
    });
    const std::string text = write_json(velk_value_to_json(context), JsonStyle::Pretty);
    // The context conversion is needed here, since the plain one would return the refs as dicts
    // and the comparison would fail.
    EXPECT_EQ(json_to_context_value(parsed(text)), context);
}

// The text is never parsed back, as the reader's depth limit would refuse it. Both conversions,
// the writer and the comparison must cope with this depth without exhausting the stack.
TEST(VelkToJsonTest, ConvertsValuesNestedFarDeeperThanTheReaderAccepts) {
    constexpr std::size_t depth = 100000;
    VelkValue value = VelkValue::integer(7);
    for (std::size_t i = 0; i < depth; ++i) {
        // Even steps wrap in an array and odd ones in a dict, so two steps give {"k":[7]} and both
        // container kinds are nested equally often.
        value = (i % 2 == 0) ? VelkValue::array({value}) : VelkValue::dict(Dict{{"k", value}});
    }
    const JsonValue json = velk_value_to_json(value);
    // The 7 takes 1 character, each array adds 2 and each {"k":} adds 6: 1 + 100000 + 300000 =
    // 400001.
    EXPECT_EQ(write_json(json).size(), 1 + depth / 2 * 2 + depth / 2 * 6);
    EXPECT_EQ(json_to_velk_value(json), value);
}

} // namespace
} // namespace velk::json
