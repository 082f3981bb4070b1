#include "velk/app/renderings.hpp"
#include "wire/run_json.hpp"
#include "wire/value_text.hpp"
#include "wire/value_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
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

// write_context_text of the context alone.
std::string context_text_alone(const VelkValue& context) {
    std::string text;
    json::CompactText out(text);
    write_context_text(out, context);
    out.finish();
    return text;
}

// Writes `contexts` in turn through one ContextTexts, each between other
// members as in a record, and expects each text to be the context's alone.
void expect_texts_alone(const std::vector<VelkValue>& contexts) {
    ContextTexts texts;
    std::string record;
    for (std::size_t at = 0; at < contexts.size(); ++at) {
        record.clear();
        {
            json::CompactText out(record);
            out.begin_object();
            out.literal_key("seq");
            out.integer(1);
            out.literal_key("context_state");
            texts.write(out, contexts[at]);
            out.literal_key("status");
            out.string("ok");
            out.end_object();
        }
        ASSERT_EQ(record, R"({"seq":1,"context_state":)" + context_text_alone(contexts[at]) +
                              R"(,"status":"ok"})")
            << "context " << at << " of " << contexts.size();
    }
}

// Keys that need escapes or are long, beside plain ones.
const std::vector<std::string> odd_keys{
    "\"q\"", "a\\b", "\n", "\x01", "\xc3\xa4", "\xff", std::string(40, 'k'), "",
};

// A random step's value: scalars, texts needing escapes, containers.
VelkValue random_value(std::mt19937& random, int i) {
    switch (random() % 6) {
    case 0:
        return VelkValue::integer(i);
    case 1:
        return VelkValue::string(fmt::format("Wert \"{}\"\n", i));
    case 2:
        return VelkValue::number(i + 0.25);
    case 3:
        return VelkValue::array(Array{VelkValue::integer(i), VelkValue::null()});
    case 4:
        return VelkValue::dict(
            Dict{{"n", VelkValue::integer(i)}, {"ok", VelkValue::boolean(true)}});
    default:
        return VelkValue::null();
    }
}

// A long run of contexts made by random steps, each from the one before:
// one key set (added or overwritten) or erased per step among the odd keys
// and `plain_keys` more, keys nested deep inside written, and now and then
// a context written twice, one that is no Dict, or a step that goes on from
// an old context instead of the last.
std::vector<VelkValue> random_run_of_contexts(unsigned seed, int steps, int plain_keys) {
    std::mt19937 random(seed);
    std::vector<std::string> keys = odd_keys;
    for (int i = 0; i < plain_keys; ++i)
        keys.push_back(fmt::format("k{:03}", i));
    std::vector<VelkValue> contexts{VelkValue::dict()};
    VelkValue last = contexts.back();
    for (int i = 0; i < steps; ++i) {
        const std::string& key = keys[random() % keys.size()];
        switch (random() % 10) {
        case 0:
            if (Dict* dict = last.get_if<Dict>())
                dict->erase(key);
            break;
        case 1:
            last = set_path(last, "deep." + key + ".inner.k" + std::to_string(random() % 4),
                            random_value(random, i));
            break;
        case 2:
            last = contexts[random() % contexts.size()];
            if (!last.is(ValueKind::Dict))
                last = VelkValue::dict();
            break;
        case 3:
            contexts.push_back(last);
            break;
        case 4:
            contexts.push_back(i % 2 == 0 ? VelkValue::string("no dict") : VelkValue::null());
            break;
        default:
            last = set_path(last, key, random_value(random, i));
            break;
        }
        contexts.push_back(last);
    }
    return contexts;
}

TEST(ContextTexts, EachContextOfARunIsWrittenAsItsTextAlone) {
    SCOPED_TRACE("run of contexts");
    expect_texts_alone(run_of_contexts());
    // Contexts of a few keys and of some hundred.
    for (const int plain_keys : {6, 20, 300}) {
        for (const unsigned seed : {1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << plain_keys << " keys, seed " << seed);
            expect_texts_alone(random_run_of_contexts(seed, 3000, plain_keys));
        }
    }
}

// As a run makes them: one context changed in place from step to step,
// between writes kept by nothing but the writer or by one other copy for a
// while, so that a node the writer did not hold on to would be changed
// under it, or freed and its address taken by a new one.
TEST(ContextTexts, AContextChangedInPlaceIsWrittenAsItIsAtEachStep) {
    std::mt19937 random(5);
    ContextTexts texts;
    VelkValue context = VelkValue::dict();
    VelkValue held;
    for (int i = 0; i < 3000; ++i) {
        const std::string key = fmt::format("k{:02}", random() % 40);
        if (i % 10 == 9)
            context.get_if<Dict>()->erase(key);
        else
            context = set_path(std::move(context), i % 4 == 0 ? "deep." + key : key,
                               random_value(random, i));
        if (random() % 3 == 0)
            held = random() % 2 == 0 ? context : VelkValue();
        std::string text;
        {
            json::CompactText out(text);
            texts.write(out, context);
        }
        ASSERT_EQ(text, context_text_alone(context)) << "step " << i;
    }
}

// Contexts that are no Dict between Dicts, an empty Dict, and a Dict whose
// keys all need escapes: the Dict after a non-Dict copies from the Dict
// before it.
TEST(ContextTexts, ContextsThatAreNoDictOrEmptyAreWrittenBetweenOthers) {
    Dict odd;
    for (const std::string& key : odd_keys)
        odd.insert_or_assign(key, VelkValue::string(key));
    const VelkValue first = VelkValue::dict(odd);
    const VelkValue second = set_path(first, "\xc3\xa4", VelkValue::integer(2));
    expect_texts_alone({
        VelkValue::integer(1),
        first,
        VelkValue::array(Array{first}),
        second,
        VelkValue::dict(),
        first,
        VelkValue::ref(VelkRef{"velk://x", std::nullopt}),
        set_path(second, "\"q\"", VelkValue::null()),
    });
}

// A context of 2,000 keys changed one key at a time all over: the writer
// finds the subtrees it keeps among many (by the tree, not by going through
// them all) and the places of those inside a copied subtree stay known.
TEST(ContextTexts, ManyKeysChangedOneAtATime) {
    Dict wide;
    for (int i = 0; i < 2000; ++i)
        wide.insert_or_assign(fmt::format("key{:04}", i), VelkValue::integer(i));
    std::vector<VelkValue> contexts{VelkValue::dict(std::move(wide))};
    for (int i = 0; i < 600; ++i) {
        const std::string key = fmt::format("key{:04}", i * 997 % 2000);
        if (i % 50 == 49) {
            VelkValue next = contexts.back();
            next.get_if<Dict>()->erase(key);
            contexts.push_back(std::move(next));
        } else {
            contexts.push_back(set_path(contexts.back(), i % 3 == 0 ? key + ".n" : key,
                                        VelkValue::string(fmt::format("v{}", i))));
        }
    }
    expect_texts_alone(contexts);
}

} // namespace
} // namespace velk::app
