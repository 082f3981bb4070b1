#include "velk/app/renderings.hpp"
#include "wire/run_json.hpp"
#include "wire/value_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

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

// Each context of a series is its own text; parts copied from earlier ones
// (across a start over of the running text too) must leave it as written
// alone.
TEST(ContextSeries, EachTextIsTheContextWrittenAlone) {
    std::vector<VelkValue> contexts = run_of_contexts();
    contexts.insert(contexts.begin() + 3, VelkValue::integer(4)); // no Dict: {}
    // Long texts, so that the running text starts over several times while
    // the contexts go on sharing their parts.
    for (int i = 0; i < 40; ++i)
        contexts.push_back(set_path(contexts.back(), fmt::format("long{}", i % 3),
                                    VelkValue::string(std::string(9000, 'a' + i % 26))));
    contexts.push_back(contexts[5]);
    ContextSeries series;
    for (const VelkValue& context : contexts) {
        std::string text = "prefix:";
        series.write(text, context);
        json::JsonWriter alone;
        write_context(alone, context);
        ASSERT_EQ(text, "prefix:" + alone.text()) << diagnostic_text(context);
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
