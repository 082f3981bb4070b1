// The JSON form of entry and exit contracts: what reads, what does not, and
// the written form with its fixed key order.

#include "velk/base/json/json_reader.hpp"
#include "velk/parser/schema_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

namespace velk {
namespace {

using json::JsonStyle;

// The schema read from `text` through the parsed value, written back
// compactly, or "<none>" when it does not read.
std::string reread(std::string_view text) {
    const auto value = json::parse_json(text);
    EXPECT_TRUE(value.has_value()) << text;
    if (!value) {
        return "<bad test text>";
    }
    const auto schema = read_schema_json(*value);
    return schema ? write_schema_json_text(*schema, JsonStyle::Compact) : "<none>";
}

// The written form lists all seven members of a rule even when they are absent: a missing
// "required" becomes false and the other missing parts become null. Several different inputs below
// must end in this same text.
constexpr std::string_view only_key_a =
    R"({"fields":[{"key":"a","required":false,"type":null,)"
    R"("min":null,"max":null,"min_len":null,"contains":null}]})";

struct ReadCase {
    std::string_view text;
    std::string_view written;
};

TEST(SchemaJsonRead, AcceptedFormsReadAndWriteBackInTheWrittenForm) {
    // min and max are floating-point numbers, so 1 is written back as 1.0 and 1e3 as 1000.0,
    // whereas min_len stays an integer. In the array form the position decides the meaning: key,
    // required, type, min, max, min_len, contains. The largest 64-bit min_len must come back digit
    // for digit, which a detour through a double would not allow.
    const ReadCase cases[] = {
        {R"({"fields": []})", R"({"fields":[]})"},
        {R"({"fields": [{"key": "a"}]})", only_key_a},
        {R"({"fields": [{"key": "a", "required": true, "type": "number", "min": 1,)"
         R"( "max": 2.5, "min_len": 3, "contains": "x"}]})",
         R"({"fields":[{"key":"a","required":true,"type":"number","min":1.0,"max":2.5,)"
         R"("min_len":3,"contains":"x"}]})"},
        // Keys in any order, null for the optional parts, other keys ignored.
        {R"({"note": 1, "fields": [{"contains": null, "min_len": null, "max": null, "min": null,)"
         R"( "type": null, "required": false, "key": "a", "extra": [1]}]})",
         only_key_a},
        // The array form of the schema: exactly one element, the rules.
        {R"([[{"key": "a"}]])", only_key_a},
        // The array form of a rule: seven positions.
        {R"({"fields": [["a", false, null, null, null, null, null]]})", only_key_a},
        {R"({"fields": [["b", true, "string", -1, 1e3, 0, "@"]]})",
         R"({"fields":[{"key":"b","required":true,"type":"string","min":-1.0,"max":1000.0,)"
         R"("min_len":0,"contains":"@"}]})"},
        // The type as an object of one word holding null.
        {R"({"fields": [{"key": "a", "type": {"bool": null}}]})",
         R"({"fields":[{"key":"a","required":false,"type":"bool","min":null,"max":null,)"
         R"("min_len":null,"contains":null}]})"},
        {R"({"fields": [{"key": "", "min_len": 18446744073709551615}]})",
         R"({"fields":[{"key":"","required":false,"type":null,"min":null,"max":null,)"
         R"("min_len":18446744073709551615,"contains":null}]})"},
        // Rules keep their order.
        {R"({"fields": [{"key": "z", "type": "any"}, {"key": "a", "type": "dict"},)"
         R"( {"key": "m", "type": "array"}]})",
         R"({"fields":[{"key":"z","required":false,"type":"any","min":null,"max":null,)"
         R"("min_len":null,"contains":null},{"key":"a","required":false,"type":"dict",)"
         R"("min":null,"max":null,"min_len":null,"contains":null},{"key":"m","required":false,)"
         R"("type":"array","min":null,"max":null,"min_len":null,"contains":null}]})"},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(reread(c.text), c.written) << c.text;
    }
}

TEST(SchemaJsonRead, AnEmptyRuleListIsASchemaNotAnAbsentOne) {
    // An empty list must not be folded into the empty optional, because callers tell "no readable
    // schema" from "a schema without rules" by has_value().
    const auto schema = read_schema_json_text(R"({"fields": []})");
    ASSERT_TRUE(schema.has_value());
    EXPECT_TRUE(schema->fields.empty());
}

TEST(SchemaJsonRead, RuleWithOnlyAKeyHasEveryOtherPartAbsent) {
    const auto schema = read_schema_json_text(R"({"fields": [{"key": "a.b"}]})");
    ASSERT_TRUE(schema.has_value());
    ASSERT_EQ(schema->fields.size(), 1u);
    const FieldRule& rule = schema->fields.front();
    // The key is kept as written; the dot does not split it.
    EXPECT_EQ(rule.key, "a.b");
    EXPECT_FALSE(rule.required);
    EXPECT_FALSE(rule.type.has_value());
    EXPECT_FALSE(rule.min.has_value());
    EXPECT_FALSE(rule.max.has_value());
    EXPECT_FALSE(rule.min_len.has_value());
    EXPECT_FALSE(rule.contains.has_value());
}

TEST(SchemaJsonRead, RefusedShapesAndTypesGiveNoSchema) {
    // Some refusals are stricter than they look. "required" may be left out but not be null, in
    // both forms of a rule. min_len takes only a plain non-negative integer, so 2.0, 1e2 and -0
    // are refused although their values are whole. An array rule needs exactly seven positions,
    // and a type object exactly one known word holding null. Type words are case-sensitive, and
    // one bad rule makes the whole schema unreadable instead of being dropped.
    const std::string_view texts[] = {
        // The schema itself.
        "5",
        "null",
        R"("fields")",
        "{}",
        R"({"Fields": []})",
        R"({"fields": {}})",
        R"({"fields": null})",
        "[]",
        R"([[], []])",
        R"([{}])",
        // A rule's shape.
        R"({"fields": [5]})",
        R"({"fields": ["a"]})",
        R"({"fields": [null]})",
        R"({"fields": [{"required": true}]})",
        R"({"fields": [["a", false, null, null, null, null]]})",
        R"({"fields": [["a", false, null, null, null, null, null, null]]})",
        R"({"fields": [["a"]]})",
        // One bad rule spoils the schema.
        R"({"fields": [{"key": "a"}, {"key": 1}]})",
        // Wrong JSON types.
        R"({"fields": [{"key": 5}]})",
        R"({"fields": [{"key": null}]})",
        R"({"fields": [{"key": "a", "required": null}]})",
        R"({"fields": [{"key": "a", "required": "true"}]})",
        R"({"fields": [{"key": "a", "required": 1}]})",
        R"({"fields": [["a", null, null, null, null, null, null]]})",
        R"({"fields": [{"key": "a", "min": "1"}]})",
        R"({"fields": [{"key": "a", "max": true}]})",
        R"({"fields": [{"key": "a", "min_len": -1}]})",
        R"({"fields": [{"key": "a", "min_len": -0}]})",
        R"({"fields": [{"key": "a", "min_len": 1.5}]})",
        R"({"fields": [{"key": "a", "min_len": 2.0}]})",
        R"({"fields": [{"key": "a", "min_len": 1e2}]})",
        R"({"fields": [{"key": "a", "min_len": "2"}]})",
        R"({"fields": [{"key": "a", "contains": 5}]})",
        R"({"fields": [{"key": "a", "contains": ["x"]}]})",
        // Types.
        R"({"fields": [{"key": "a", "type": "Bool"}]})",
        R"({"fields": [{"key": "a", "type": "integer"}]})",
        R"({"fields": [{"key": "a", "type": ""}]})",
        R"({"fields": [{"key": "a", "type": {}}]})",
        R"({"fields": [{"key": "a", "type": {"bool": null, "any": null}}]})",
        R"({"fields": [{"key": "a", "type": {"bool": 1}}]})",
        R"({"fields": [{"key": "a", "type": {"bool": {}}}]})",
        R"({"fields": [{"key": "a", "type": {"Bool": null}}]})",
        R"({"fields": [{"key": "a", "type": 5}]})",
        R"({"fields": [{"key": "a", "type": true}]})",
        R"({"fields": [{"key": "a", "type": ["bool"]}]})",
    };
    for (std::string_view text : texts) {
        // Both routes must agree on each text, since a difference would make the result depend on
        // whether the caller had parsed the JSON already.
        EXPECT_EQ(reread(text), "<none>") << text;
        EXPECT_FALSE(read_schema_json_text(text).has_value()) << text;
    }
}

TEST(SchemaJsonRead, RepeatedKeysAreRefusedInATextAndInAParsedValue) {
    // A repeat counts by its key, not by its value: null followed by "x" for "contains" is refused
    // too. The parsed value keeps repeated members, otherwise the second route could not notice
    // them. Repeats are looked for in the schema object and in each rule, also when the schema has
    // its array form.
    const std::string_view texts[] = {
        R"({"fields": [], "fields": [{"key": "a"}]})",
        R"({"fields": [{"key": "b", "key": "a"}]})",
        R"({"fields": [{"key": "a", "required": true, "required": false}]})",
        R"({"fields": [{"key": "a"}, {"key": "b", "contains": null, "contains": "x"}]})",
        R"([[{"key": "a", "min": 1, "min": 2}]])",
    };
    for (std::string_view text : texts) {
        EXPECT_FALSE(read_schema_json_text(text).has_value()) << text;
        EXPECT_EQ(reread(text), "<none>") << text;
    }

    // Repeats of other keys, and inside a type object, do not matter.
    const std::string_view accepted[] = {
        R"({"x": 1, "fields": [{"key": "a", "y": 1, "y": 2}], "x": 2})",
        R"({"fields": [{"key": "a", "type": {"bool": null, "bool": null}}]})",
    };
    for (std::string_view text : accepted) {
        // The same word twice in a type object is accepted, whereas two different words, as in the
        // refused texts above, are not.
        EXPECT_TRUE(read_schema_json_text(text).has_value()) << text;
        EXPECT_NE(reread(text), "<none>") << text;
    }
}

TEST(SchemaJsonRead, TextMustHoldExactlyOneValue) {
    // White space around the value is allowed, but any other text after it is not. A cut-off text
    // and an empty one give no schema either.
    EXPECT_TRUE(read_schema_json_text(" \n{\"fields\": []}\t").has_value());
    EXPECT_FALSE(read_schema_json_text(R"({"fields": []} x)").has_value());
    EXPECT_FALSE(read_schema_json_text(R"({"fields": [)").has_value());
    EXPECT_FALSE(read_schema_json_text("").has_value());
}

// Every member is set, so a writer or reader that forgets one is noticed. The text in contains has
// quotes, which must be escaped in JSON, and a euro sign, which is written as it is.
FieldRule full_rule() {
    FieldRule rule;
    rule.key = "order.total";
    rule.required = true;
    rule.type = FieldType::Number;
    rule.min = 0.5;
    rule.max = 100.0;
    rule.min_len = 2;
    rule.contains = "\"€\"";
    return rule;
}

TEST(SchemaJsonWrite, KeysComeInTheWrittenOrder) {
    ValidationSchema schema;
    schema.fields.push_back(full_rule());
    // The initialisers follow the member order key, required, type, min, max, min_len, contains.
    // An empty pair of braces leaves an optional part absent, which is written as null and not
    // left out.
    schema.fields.push_back(FieldRule{"b", false, {}, {}, {}, {}, {}});
    EXPECT_EQ(write_schema_json_text(schema, JsonStyle::Compact),
              R"({"fields":[{"key":"order.total","required":true,"type":"number","min":0.5,)"
              R"("max":100.0,"min_len":2,"contains":"\"€\""},{"key":"b","required":false,)"
              R"("type":null,"min":null,"max":null,"min_len":null,"contains":null}]})");
}

TEST(SchemaJsonWrite, PrettyFormIndentsByTwoBlanks) {
    ValidationSchema schema;
    schema.fields.push_back(FieldRule{"a", true, FieldType::Bool, {}, {}, {}, {}});
    // clang-format off
    EXPECT_EQ(write_schema_json_text(schema, JsonStyle::Pretty),
              "{\n"
              "  \"fields\": [\n"
              "    {\n"
              "      \"key\": \"a\",\n"
              "      \"required\": true,\n"
              "      \"type\": \"bool\",\n"
              "      \"min\": null,\n"
              "      \"max\": null,\n"
              "      \"min_len\": null,\n"
              "      \"contains\": null\n"
              "    }\n"
              "  ]\n"
              "}");
    // clang-format on
    EXPECT_EQ(write_schema_json_text(ValidationSchema{}, JsonStyle::Pretty),
              "{\n  \"fields\": []\n}");
}

TEST(SchemaJsonWrite, ValueAndTextHoldTheSameMembers) {
    ValidationSchema schema;
    schema.fields.push_back(full_rule());
    // min_len is 0 here, which is present and must be written as 0, while max and contains are
    // absent and become null.
    schema.fields.push_back(FieldRule{"x", false, FieldType::Any, -3.0, {}, 0, {}});
    const auto parsed = json::parse_json(write_schema_json_text(schema, JsonStyle::Pretty));
    ASSERT_TRUE(parsed.has_value());
    // The text is parsed again, so layout plays no part and only the members and their values are
    // compared.
    EXPECT_EQ(*parsed, write_schema_json(schema));
}

TEST(SchemaJsonWrite, EveryTypeWordReadsBackToItsType) {
    // The types are listed by hand, so a type added to FieldType is not covered until it is added
    // here as well.
    for (const FieldType type : {FieldType::String, FieldType::Number, FieldType::Bool,
                                 FieldType::Array, FieldType::Dict, FieldType::Any}) {
        ValidationSchema schema;
        schema.fields.push_back(FieldRule{"k", false, type, {}, {}, {}, {}});
        // This goes through the JSON value alone, without a text in between, and shows that each
        // word the writer chooses is one the reader knows.
        const auto back = read_schema_json(write_schema_json(schema));
        ASSERT_TRUE(back.has_value());
        ASSERT_EQ(back->fields.size(), 1u);
        EXPECT_EQ(back->fields.front().type, type);
    }
}

TEST(SchemaJsonWrite, WrittenSchemaReadsBackUnchanged) {
    ValidationSchema schema;
    schema.fields.push_back(full_rule());
    // These are values that are easily lost on the way: a negative zero, a very large number, and
    // an empty contains, which is present and must not turn into an absent one.
    schema.fields.push_back(FieldRule{"y", true, {}, -0.0, 1e300, {}, ""});
    schema.fields.push_back(FieldRule{
        "z", false, FieldType::String, {}, {}, std::numeric_limits<std::uint64_t>::max(), {}});
    const std::string text = write_schema_json_text(schema, JsonStyle::Compact);
    const auto back = read_schema_json_text(text);
    ASSERT_TRUE(back.has_value());
    // The written texts are compared instead of the numbers, because -0.0 and 0.0 are equal as
    // doubles and a lost sign would go unnoticed in a comparison of values.
    EXPECT_EQ(write_schema_json_text(*back, JsonStyle::Compact), text);
}

} // namespace
} // namespace velk
