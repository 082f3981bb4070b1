#include "velk/app/renderings.hpp"
#include "wire/run_json.hpp"
#include "wire/value_text.hpp"
#include "wire/value_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace velk::app {
namespace {

// The contexts of a run: each one the one before with one key written, so
// that they share all but a path of their storage, as records do. Parts
// shared inside one context too: the same list under two keys, the same
// nested dict under two keys.
std::vector<VelkValue> run_of_contexts() {
    const VelkValue list =
        VelkValue::list(VelkValueList{VelkValue::string("a"), VelkValue::array()});
    const VelkValue nested = VelkValue::dict(Dict{
        {"n", VelkValue::integer(1)}, {"\"q\"", VelkValue::string("\n\xff")}, {"items", list}});
    std::vector<VelkValue> contexts{VelkValue::dict()};
    const auto next = [&](std::string_view path, VelkValue value) {
        contexts.push_back(set_path(contexts.back(), path, std::move(value)));
    };
    next("first", list);
    next("second", list);
    next("deep.a", nested);
    next("deep.b", nested);
    for (int i = 0; i < 40; ++i) {
        next(fmt::format("k{}", i % 13), VelkValue::integer(i));
        next(fmt::format("deep.k{}", i % 5), VelkValue::string(fmt::format("Wert {}", i)));
        if (i % 7 == 0)
            next("list", VelkValue::list(VelkValueList{VelkValue::number(i + 0.5)}));
        if (i % 9 == 0)
            next("\xc3\xa4\"", VelkValue::dict());
    }
    contexts.push_back(contexts[contexts.size() / 2]); // one snapshot twice
    contexts.push_back(VelkValue::dict(Dict{{"only", list}}));
    return contexts;
}

TEST(ValueWriter, SharedPartsCopiedGiveTheTextOfEachValueWrittenAlone) {
    const std::vector<VelkValue> contexts = run_of_contexts();
    for (const bool share : {false, true}) {
        SCOPED_TRACE(share);
        json::JsonWriter out;
        ValueWriter writer(share);
        std::string expected = "[";
        out.begin_array();
        for (const VelkValue& context : contexts) {
            // Other members between the values, as in records.
            out.begin_object();
            out.literal_key("seq");
            out.integer(1);
            out.literal_key("context_state");
            writer.write(out, context);
            out.end_object();
            expected +=
                R"({"seq":1,"context_state":)" + json::write_json(value_to_json(context)) + "},";
        }
        out.end_array();
        expected.back() = ']';
        EXPECT_EQ(out.text(), expected);
    }
}

// Values of every kind, nested to a depth the recursive path takes and
// deeper: the text is value_to_json's, compact and laid out pretty.
TEST(ValueWriter, ValuesOfEveryKindGiveTheTextOfTheirJson) {
    const auto nested = [](int levels) {
        VelkValue value = VelkValue::string("bottom");
        for (int i = 0; i < levels; ++i)
            value = i % 2 == 0 ? VelkValue::dict(Dict{{"k", value}, {"z", VelkValue::null()}})
                               : VelkValue::array(Array{VelkValue::integer(i), value});
        return value;
    };
    Dict wide;
    for (int i = 0; i < 1000; ++i)
        wide.insert_or_assign(fmt::format("key{:04}", i), VelkValue::integer(i));
    const std::vector<VelkValue> values{
        VelkValue::null(),
        VelkValue::boolean(true),
        VelkValue::boolean(false),
        VelkValue::integer(std::numeric_limits<std::int64_t>::min()),
        VelkValue::integer(std::numeric_limits<std::int64_t>::max()),
        VelkValue::number(10.0),
        VelkValue::number(-0.0),
        VelkValue::number(1e16),
        VelkValue::number(std::numeric_limits<double>::quiet_NaN()),
        VelkValue::string(""),
        VelkValue::string("Wert \"7\" \\ \n\x01"),
        VelkValue::string(std::string(31, 'a') + "\t"),
        VelkValue::string(std::string(33, 'b')),
        VelkValue::string(std::string(40, 'c') + "\"" + std::string(40, 'd')),
        VelkValue::string("\xc3\xa4 \xff \xe2\x82"),
        VelkValue::ref(VelkRef{"velk://a", std::nullopt}),
        VelkValue::ref(VelkRef{"velk://\"b\"", "Label \n"}),
        VelkValue::ctx_ref("order.total"),
        VelkValue::template_text("Hallo {{name}}"),
        VelkValue::array(),
        VelkValue::list(VelkValueList{VelkValue::array(), VelkValue::dict()}),
        VelkValue::dict(),
        VelkValue::dict(Dict{{"\xc3\xa4\"\n", VelkValue::integer(1)},
                             {std::string(40, 'k'), VelkValue::number(0.5)}}),
        VelkValue::dict(std::move(wide)),
        nested(15),
        nested(16),
        nested(17),
        nested(200),
    };
    for (const VelkValue& value : values) {
        SCOPED_TRACE(diagnostic_text(value));
        const json::JsonValue as_json = value_to_json(value);
        std::string text = "head:";
        {
            json::CompactText out(text);
            write_value_text(out, value);
        }
        EXPECT_EQ(text, "head:" + json::write_json(as_json));
        for (const json::JsonStyle style : {json::JsonStyle::Compact, json::JsonStyle::Pretty}) {
            ValueWriter writer(false);
            json::JsonWriter out(style);
            out.begin_array();
            out.begin_object();
            out.key("value");
            writer.write(out, value);
            out.end_object();
            out.end_array();
            json::JsonWriter expected(style);
            expected.begin_array();
            expected.begin_object();
            expected.key("value");
            expected.value(as_json);
            expected.end_object();
            expected.end_array();
            EXPECT_EQ(out.text(), expected.text());
        }
    }
}

TEST(ValueWriter, WritesValuesNestedFarDeeperThanATreeWalkWouldRecurse) {
    const VelkValue shared = VelkValue::array(Array{VelkValue::integer(1)});
    VelkValue deep = VelkValue::integer(7);
    for (int i = 0; i < 20000; ++i)
        deep = VelkValue::dict(Dict{{"k", VelkValue::array(Array{deep})}, {"s", shared}});
    const std::string alone = json::write_json(value_to_json(deep));
    json::JsonWriter out;
    ValueWriter writer(true);
    out.begin_array();
    writer.write(out, deep);
    writer.write(out, deep);
    out.end_array();
    EXPECT_EQ(out.text(), "[" + alone + "," + alone + "]");
}

} // namespace
} // namespace velk::app
