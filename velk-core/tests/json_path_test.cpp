/*
 * Checks path lookup in a parsed JSON document and the conversion of a found node to a value. Each
 * table row is parsed or looked up on its own, and nodes are compared through their compact text,
 * so the expectations also depend on the writer's key order and number format.
 */
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/core/json_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velk::json {
namespace {

JsonValue parsed(std::string_view text) {
    auto value = parse_json(text);
    EXPECT_TRUE(value.has_value()) << text;
    // A failed parse is recorded above without stopping the test, so a default value is returned
    // instead of dereferencing an empty result.
    return value ? std::move(*value) : JsonValue();
}

TEST(JsonPathGetTest, FollowsMembersAndIndices) {
    const JsonValue document = parsed(R"({
        "items": [10, 20, {"name": "b"}],
        "o": {"b": 1, "a": [true, null]},
        "": "empty name",
        "x.y": 2,
        "n": 5
    })");
    // Leading zeros and one plus sign are accepted in an index: 02 selects element 2, while 007
    // means 7 and is past the three elements. The values around 2^64 must give no node rather than
    // wrap to a small index.
    const struct {
        std::string path;
        std::string found; // compact text of the node, or "none"
    } cases[] = {
        {"items.0", "10"},
        {"items.+1", "20"},
        {"items.2.name", R"("b")"},
        {"items.+2.name", R"("b")"},
        {"items.007", "none"},
        {"items.02", R"({"name":"b"})"},
        {"items.-1", "none"},
        {"items.3", "none"},
        {"items.1.5", "none"},
        {"items.", "none"},
        {"items..name", "none"},
        {"items.+", "none"},
        {"items.++1", "none"},
        {"items. 1", "none"},
        {"items.1 ", "none"},
        {"items.18446744073709551615", "none"},
        {"items.18446744073709551616", "none"},
        {"items.99999999999999999999999", "none"},
        {"o.a.0", "true"},
        {"o.a.1", "null"},
        {"o", R"({"a":[true,null],"b":1})"},
        {"O", "none"},
        {"", R"("empty name")"},
        {"x.y", "none"},
        {"n.a", "none"},
        {"o.b.c", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const JsonValue* node = json_path_get(document, c.path);
        // A missing node gives "none", which stays distinct from a JSON null that was found,
        // written as "null".
        EXPECT_EQ(node == nullptr ? "none" : write_json(*node), c.found);
    }
}

// An empty path is one empty member name, so it finds nothing here, though it matches the "" key
// in the table above.
TEST(JsonPathGetTest, NeverSelectsTheWholeDocument) {
    EXPECT_EQ(json_path_get(parsed(R"({"a":1})"), ""), nullptr);
    EXPECT_EQ(json_path_get(parsed("[1]"), ""), nullptr);
    EXPECT_EQ(json_path_get(parsed("5"), ""), nullptr);
}

TEST(JsonLeafValueTest, GivesScalarsAsValuesAndContainersAsCompactText) {
    // 9223372036854775807 is the largest signed 64-bit integer, so one more becomes a double.
    // Container text is written anew, not cut from the source: keys are sorted, -0 becomes 0 and
    // 2.50 becomes 2.5.
    const struct {
        std::string json;
        VelkValue expected;
    } cases[] = {
        {"null", VelkValue::null()},
        {"true", VelkValue::boolean(true)},
        {"9223372036854775807", VelkValue::integer(9223372036854775807)},
        {"9223372036854775808", VelkValue::number(9223372036854775808.0)},
        {"-5", VelkValue::integer(-5)},
        {"1.0", VelkValue::number(1.0)},
        {"1e2", VelkValue::number(100.0)},
        {R"("a\nb")", VelkValue::string("a\nb")},
        {R"({"b":1,"a":2})", VelkValue::string(R"({"a":2,"b":1})")},
        {R"({ "b" : 1 , "a" : [ true , null ] })", VelkValue::string(R"({"a":[true,null],"b":1})")},
        {"[1.0, -0, 2.50, \"\\u00e9\"]", VelkValue::string("[1.0,0,2.5,\"\xC3\xA9\"]")},
        {"[]", VelkValue::string("[]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json_leaf_value(parsed(c.json)), c.expected);
    }
}

} // namespace
} // namespace velk::json
