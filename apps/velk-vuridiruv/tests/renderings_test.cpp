// The JSON and text forms in which values, contexts, contracts and
// conditions reach the page, compared as the compact text the page receives.

#include "velk/app/renderings.hpp"
#include "velk/base/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace velk::app {
namespace {

// Integers and doubles are separate kinds of value and stay apart in the output: i(3) gives 3,
// while d(3.0) gives 3.0.
VelkValue i(std::int64_t v) {
    return VelkValue::integer(v);
}
VelkValue d(double v) {
    return VelkValue::number(v);
}
VelkValue s(std::string v) {
    return VelkValue::string(std::move(v));
}
VelkValue arr(std::initializer_list<VelkValue> items) {
    return VelkValue::array(Array(items));
}
// A list is a kind of its own beside the array of arr(). Both are written as a JSON array, so the
// page cannot tell them apart.
VelkValue list(std::initializer_list<VelkValue> items) {
    return VelkValue::list(VelkValueList(items));
}
// The entries may be given in any order, since the expected text has the keys sorted.
VelkValue obj(std::initializer_list<std::pair<std::string, VelkValue>> entries) {
    return VelkValue::dict(Dict(entries));
}
VelkValue ref(std::string uri, std::optional<std::string> label) {
    return VelkValue::ref(VelkRef{std::move(uri), std::move(label)});
}

// Comparing the written text rather than the JsonValue also pins number forms, escapes and key
// order.
std::string compact(const json::JsonValue& value) {
    return json::write_json(value);
}

// ------------------------------------------------------------ value_to_json

struct ValueCase {
    const char* name;
    VelkValue value;
    const char* json;
};

// googletest finds this overload by the argument's type and uses it to name the parameter in its
// messages, where it would otherwise print the raw bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* out) {
    *out << c.name;
}

class ValueToJson : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueToJson, WritesTheFormThePageReads) {
    EXPECT_EQ(compact(value_to_json(GetParam().value)), GetParam().json);
}

// NaN is unequal even to itself, so a comparison of values could not hold for it. The cases below
// compare its text, null.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// JSON has no form for NaN and the infinities, so they become null, also deep inside a value. A
// whole double keeps its ".0" and negative zero its sign. Keys sort by byte, which puts "B" (0x42)
// before "a" (0x61). In "Nested" both rules meet: "a" moves before "z", "x" before "y", and the
// NaN under "y" turns into null. The case names become test names, so they have to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueToJson,
    ::testing::Values(
        ValueCase{"Null", VelkValue::null(), "null"},
        ValueCase{"Bool", VelkValue::boolean(false), "false"}, ValueCase{"Int", i(3), "3"},
        ValueCase{"IntMin", i(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        ValueCase{"WholeDouble", d(2.0), "2.0"}, ValueCase{"FractionDouble", d(1.5), "1.5"},
        ValueCase{"NegativeZero", d(-0.0), "-0.0"}, ValueCase{"NaN", d(nan), "null"},
        ValueCase{"Infinity", d(inf), "null"}, ValueCase{"NegativeInfinity", d(-inf), "null"},
        ValueCase{"StringEscapes", s("a\"b\\\n\x01"), R"("a\"b\\\n\u0001")"},
        ValueCase{"ArrayKeepsOrder", arr({i(2), d(1.0), s("x")}), R"([2,1.0,"x"])"},
        ValueCase{"ListLikeArray", list({s("b"), s("a")}), R"(["b","a"])"},
        ValueCase{"DictKeysByBytes", obj({{"b", i(1)}, {"a", i(2)}, {"B", i(3)}}),
                  R"({"B":3,"a":2,"b":1})"},
        ValueCase{"RefWithLabel", ref("file:///a.txt", "Akte"),
                  R"({"$ref":"file:///a.txt","label":"Akte"})"},
        ValueCase{"RefWithoutLabel", ref("doc:1", std::nullopt), R"({"$ref":"doc:1"})"},
        ValueCase{"CtxRef", VelkValue::ctx_ref("x"), R"({"$ctxref":"x"})"},
        ValueCase{"Template", VelkValue::template_text("Hallo {name}"),
                  R"({"$template":"Hallo {name}"})"},
        ValueCase{"Nested",
                  obj({{"z", arr({obj({{"y", d(nan)}, {"x", ref("u", std::nullopt)}})})},
                       {"a", list({arr({})})}}),
                  R"({"a":[[]],"z":[{"x":{"$ref":"u"},"y":null}]})"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- dict_to_json

TEST(DictToJson, SortsKeysByTheirBytes) {
    // An empty context is still an object, not null.
    EXPECT_EQ(compact(dict_to_json(Dict{})), "{}");
    // "Z" (0x5A) < "a" (0x61) < "z" < "ä" (0xC3 0xA4); a prefix first.
    const Dict context{{"ä", i(1)}, {"z", i(2)}, {"ab", i(3)}, {"a", i(4)}, {"Z", d(0.5)}};
    EXPECT_EQ(compact(dict_to_json(context)), R"({"Z":0.5,"a":4,"ab":3,"z":2,"ä":1})");
}

TEST(DictToJson, ConvertsValuesLikeValueToJson) {
    const Dict context{{"items", list({s("a")})}, {"pick", ref("r", "R")}, {"n", d(3.0)}};
    // The first check ties the two functions together; the second compares with fixed text, so
    // that a mistake shared by both would still show.
    EXPECT_EQ(compact(dict_to_json(context)), compact(value_to_json(VelkValue::dict(context))));
    EXPECT_EQ(compact(dict_to_json(context)),
              R"({"items":["a"],"n":3.0,"pick":{"$ref":"r","label":"R"}})");
}

// ----------------------------------------------------------- schema_to_json

struct SchemaCase {
    const char* name;
    std::vector<FieldRule> rules;
    const char* json;
};

void PrintTo(const SchemaCase& c, std::ostream* out) {
    *out << c.name;
}

// The bounds, min_len and contains keep the defaults of FieldRule, which the cases expect as null
// in the output.
FieldRule rule(std::string key, bool required, std::optional<FieldType> type) {
    FieldRule made;
    made.key = std::move(key);
    made.required = required;
    made.type = type;
    return made;
}

class SchemaToJson : public ::testing::TestWithParam<SchemaCase> {};

// A member without a value is written as null and not left out, so the page finds the same seven
// keys in each rule.
TEST_P(SchemaToJson, WritesAllSevenKeysInByteOrder) {
    EXPECT_EQ(compact(schema_to_json(ValidationSchema{GetParam().rules})), GetParam().json);
}

// The members of FieldRule are filled in the order key, required, type, min, max, min_len,
// contains, while the JSON has them by byte: "max" comes before "min", and "min" before "min_len"
// because a prefix sorts first. In "EveryMember" the bounds 1.0 and 2.5 are thus min and max, and
// min_len stays an integer, 3. Sorting applies to the keys of a rule, not to the rules: b, a, c
// keep their schema order. An infinite or NaN bound reads like a missing one.
INSTANTIATE_TEST_SUITE_P(
    Rules, SchemaToJson,
    ::testing::Values(
        SchemaCase{"NoRules", {}, R"({"fields":[]})"},
        SchemaCase{"KeyOnly",
                   {rule("k", true, std::nullopt)},
                   R"({"fields":[{"contains":null,"key":"k","max":null,"min":null,)"
                   R"("min_len":null,"required":true,"type":null}]})"},
        SchemaCase{"EveryMember",
                   {FieldRule{"name", false, FieldType::String, 1.0, 2.5, 3, "x"}},
                   R"({"fields":[{"contains":"x","key":"name","max":2.5,"min":1.0,)"
                   R"("min_len":3,"required":false,"type":"string"}]})"},
        SchemaCase{"NonFiniteBounds",
                   {FieldRule{"n", true, FieldType::Number, -inf, nan, std::nullopt, std::nullopt}},
                   R"({"fields":[{"contains":null,"key":"n","max":null,"min":null,)"
                   R"("min_len":null,"required":true,"type":"number"}]})"},
        SchemaCase{
            "RulesInSchemaOrder",
            {rule("b", false, FieldType::Any), rule("a", false, FieldType::Dict),
             rule("c", false, FieldType::Bool)},
            R"({"fields":[)"
            R"({"contains":null,"key":"b","max":null,"min":null,"min_len":null,"required":false,"type":"any"},)"
            R"({"contains":null,"key":"a","max":null,"min":null,"min_len":null,"required":false,"type":"dict"},)"
            R"({"contains":null,"key":"c","max":null,"min":null,"min_len":null,"required":false,"type":"bool"}]})"}),
    [](const ::testing::TestParamInfo<SchemaCase>& info) { return std::string(info.param.name); });

// ----------------------------------------------------------- condition_text

Condition cmp(CompareOp op, Operand left, Operand right) {
    return Condition{Compare{op, std::move(left), std::move(right)}};
}
// Gives the smallest comparison for the nested cases: key_is("a", 1) renders as a == 1.
Condition key_is(std::string key, std::int64_t value) {
    return cmp(CompareOp::Eq, Operand::key(std::move(key)), Operand::literal(i(value)));
}
// An empty list is allowed here and in any(); what it renders as is part of the table below.
Condition all(std::vector<Condition> members) {
    return Condition{And{std::move(members)}};
}
Condition any(std::vector<Condition> members) {
    return Condition{Or{std::move(members)}};
}

struct ConditionCase {
    const char* name;
    Condition condition;
    const char* text;
};

void PrintTo(const ConditionCase& c, std::ostream* out) {
    *out << c.name;
}

class ConditionText : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(ConditionText, RendersOneLine) {
    EXPECT_EQ(condition_text(GetParam().condition), GetParam().text);
}

// Keys stand bare and literals take their JSON text, so a string has quotes and escapes, 2.0 keeps
// its fraction and NaN reads null. An And without members is "true" and an Or without members
// "false", the values that change nothing when joined to others. Each member gets parentheses,
// even a single one, but the whole line gets none: "Nested" first renders its Or as (a == 1) OR (b
// == 2), then wraps that and a == 3's counterpart for c, and joins the two with AND.
INSTANTIATE_TEST_SUITE_P(
    Forms, ConditionText,
    ::testing::Values(
        ConditionCase{"KeyEqualsQuotedText",
                      cmp(CompareOp::Eq, Operand::key("a.b"), Operand::literal(s("x \"y\""))),
                      R"(a.b == "x \"y\"")"},
        ConditionCase{"NotEqual", cmp(CompareOp::Ne, Operand::key("k"), Operand::literal(d(2.0))),
                      "k != 2.0"},
        ConditionCase{"Greater", cmp(CompareOp::Gt, Operand::key("k"), Operand::key("m")), "k > m"},
        ConditionCase{"Less", cmp(CompareOp::Lt, Operand::literal(i(-1)), Operand::key("k")),
                      "-1 < k"},
        ConditionCase{"GreaterOrEqual",
                      cmp(CompareOp::Ge, Operand::key("k"), Operand::literal(VelkValue::null())),
                      "k >= null"},
        ConditionCase{"LessOrEqual",
                      cmp(CompareOp::Le, Operand::key("k"), Operand::literal(d(nan))), "k <= null"},
        ConditionCase{"InList",
                      cmp(CompareOp::In, Operand::key("k"), Operand::literal(arr({i(1), i(2)}))),
                      "k in [1,2]"},
        ConditionCase{"RefLiteral",
                      cmp(CompareOp::Eq, Operand::key("doc"), Operand::literal(ref("u", "L"))),
                      R"(doc == {"$ref":"u","label":"L"})"},
        ConditionCase{"EmptyAnd", all({}), "true"}, ConditionCase{"EmptyOr", any({}), "false"},
        ConditionCase{"AndOfOne", all({key_is("a", 1)}), "(a == 1)"},
        ConditionCase{"OrOfTwo", any({key_is("a", 1), key_is("b", 2)}), "(a == 1) OR (b == 2)"},
        ConditionCase{"Nested", all({any({key_is("a", 1), key_is("b", 2)}), key_is("c", 3)}),
                      "((a == 1) OR (b == 2)) AND (c == 3)"},
        ConditionCase{"EmptyListsInside", any({all({}), any({})}), "(true) OR (false)"}),
    [](const ::testing::TestParamInfo<ConditionCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
} // namespace velk::app
