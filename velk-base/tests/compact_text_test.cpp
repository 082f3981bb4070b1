// CompactText against JsonWriter in the compact layout: the same calls must
// give the same bytes, the same length after every call, and leave what the
// string held before alone.

#include "json_test_support.hpp"
#include "velk/base/json/compact_text.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velk::json {
namespace {

// Literal keys can only be made from literals: calls name them by index.
const JsonLiteralKey literal_keys[] = {"", "a", "step_index", "timestamp_of_the_step",
                                       "a_literal_key_longer_than_a_block_of_32"};

struct Op {
    enum Kind {
        Null,
        Bool,
        Int,
        Uint,
        Number,
        String,
        Key,
        LiteralKey,
        Compact,
        BeginArray,
        EndArray,
        BeginObject,
        EndObject,
    } kind = Null;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
    std::string text;
};

Op op(Op::Kind kind) {
    Op call;
    call.kind = kind;
    return call;
}
Op boolean(bool b) {
    Op call = op(Op::Bool);
    call.i = b ? 1 : 0;
    return call;
}
Op integer(std::int64_t i) {
    Op call = op(Op::Int);
    call.i = i;
    return call;
}
Op unsigned_integer(std::uint64_t u) {
    Op call = op(Op::Uint);
    call.u = u;
    return call;
}
Op number(double d) {
    Op call = op(Op::Number);
    call.d = d;
    return call;
}
Op with_text(Op::Kind kind, std::string text) {
    Op call = op(kind);
    call.text = std::move(text);
    return call;
}
Op string(std::string text) {
    return with_text(Op::String, std::move(text));
}
Op key(std::string name) {
    return with_text(Op::Key, std::move(name));
}
Op compact(std::string text) {
    return with_text(Op::Compact, std::move(text));
}
Op literal_key(std::int64_t index) {
    Op call = op(Op::LiteralKey);
    call.i = index;
    return call;
}

template <class Writer>
void apply(Writer& w, const Op& call) {
    switch (call.kind) {
    case Op::Null:
        return w.null();
    case Op::Bool:
        return w.boolean(call.i != 0);
    case Op::Int:
        return w.integer(call.i);
    case Op::Uint:
        return w.unsigned_integer(call.u);
    case Op::Number:
        return w.number(call.d);
    case Op::String:
        return w.string(call.text);
    case Op::Key:
        return w.key(call.text);
    case Op::LiteralKey:
        return w.literal_key(literal_keys[call.i]);
    case Op::Compact:
        return w.compact_value(call.text);
    case Op::BeginArray:
        return w.begin_array();
    case Op::EndArray:
        return w.end_array();
    case Op::BeginObject:
        return w.begin_object();
    case Op::EndObject:
        return w.end_object();
    }
}

// Runs `calls` through both writers, CompactText appending to `prefix`, and
// checks the length after every call and the bytes at the end.
void expect_same_text(const std::vector<Op>& calls, const std::string& prefix = {}) {
    JsonWriter expected;
    std::string out = prefix;
    {
        CompactText text(out);
        for (std::size_t at = 0; at < calls.size(); ++at) {
            apply(expected, calls[at]);
            apply(text, calls[at]);
            ASSERT_EQ(text.size(), prefix.size() + expected.text().size())
                << "after call " << at << " of " << calls.size();
        }
    }
    ASSERT_EQ(out, prefix + expected.text());
}

// A byte of every kind the string code treats apart, to put anywhere in a
// string: escapes, a two-byte sequence (cut when it ends the string),
// invalid UTF-8 and the highest plain byte.
const std::string odd_bytes[] = {"\"",       "\\",   "\n",   "\x01", "\x1F",
                                 "\xC3\xA9", "\xFF", "\x80", "\x7F", "\xE2\x82\xAC"};

std::string plain_text(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

TEST(CompactTextTest, EveryTokenKindAsJsonWriterWritesIt) {
    const std::vector<std::vector<Op>> sequences = {
        {op(Op::BeginObject),
         key("n"),
         op(Op::Null),
         key("t"),
         boolean(true),
         key("f"),
         boolean(false),
         key("i"),
         integer(-5),
         key("u"),
         unsigned_integer(7),
         key("d"),
         number(1.5),
         key("s"),
         string("x"),
         key("a"),
         op(Op::BeginArray),
         op(Op::EndArray),
         key("o"),
         op(Op::BeginObject),
         op(Op::EndObject),
         key("c"),
         compact(R"({"k":[1,2]})"),
         literal_key(2),
         integer(12),
         op(Op::EndObject)},
        {op(Op::BeginArray), op(Op::Null), boolean(true), boolean(false), integer(0),
         unsigned_integer(0), number(0.0), string(""), compact("[]"), op(Op::BeginArray),
         op(Op::EndArray), op(Op::BeginObject), op(Op::EndObject), op(Op::EndArray)},
        // Values back to back at the top, as records one after another.
        {op(Op::BeginObject), key("a"), integer(1), op(Op::EndObject), op(Op::BeginArray),
         integer(2), op(Op::EndArray), integer(3), string("s"), op(Op::Null)},
        // Scalars alone at the top.
        {op(Op::Null)},
        {boolean(false)},
        {integer(-1)},
        {number(-0.0)},
        {string("top")},
        {compact(R"("top")")},
        {op(Op::BeginArray), op(Op::EndArray)},
        {op(Op::BeginObject), op(Op::EndObject)},
        // Integers at their limits, floats in every form.
        {op(Op::BeginArray), integer(std::numeric_limits<std::int64_t>::min()),
         integer(std::numeric_limits<std::int64_t>::max()),
         unsigned_integer(std::numeric_limits<std::uint64_t>::max()), integer(0),
         unsigned_integer(0), op(Op::EndArray)},
        {op(Op::BeginArray), number(std::nan("")), number(std::numeric_limits<double>::infinity()),
         number(-std::numeric_limits<double>::infinity()), number(-0.0), number(1e16),
         number(9999999999999998.0), number(0.1), number(1e-5), number(1e-6), number(5e-324),
         number(1.7976931348623157e308), number(-42.0), op(Op::EndArray)},
        {op(Op::BeginObject), key("f"), number(std::nan("")), key("g"), number(2.5),
         op(Op::EndObject)},
        // Literal keys of every length class, after other members and first.
        {op(Op::BeginObject), literal_key(0), integer(0), literal_key(1), op(Op::Null),
         literal_key(2), string("s"), literal_key(3), op(Op::BeginArray), op(Op::EndArray),
         literal_key(4), compact("1"), op(Op::EndObject)},
        // Compact values: empty, short, long, after a key, in an array after items.
        {op(Op::BeginArray), compact(""), compact("1"), compact(R"({"a":"\u0001"})"),
         compact(std::string(R"([")") + plain_text(100) + R"("])"), op(Op::BeginObject), key("k"),
         compact("null"), op(Op::EndObject), op(Op::EndArray)},
        // Keys needing escapes and invalid UTF-8.
        {op(Op::BeginObject), key("q\"b\\s\n\t\x01\x7F"), integer(1),
         key("\xC3\xA9\xFF\xED\xA0\x80"), integer(2), key(""), integer(3),
         key(plain_text(40) + "\""), integer(4), op(Op::EndObject)},
    };
    for (std::size_t at = 0; at < sequences.size(); ++at) {
        SCOPED_TRACE("sequence " + std::to_string(at));
        expect_same_text(sequences[at]);
    }
}

// Strings and keys are checked and copied in words that overlap at the
// ends: every length around the word and block sizes, with each odd byte at
// every place, plain, and as keys.
TEST(CompactTextTest, StringsOfEveryShortLengthWithAnOddByteAnywhere) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n)
        lengths.push_back(n);
    lengths.push_back(100);
    for (const std::size_t length : lengths) {
        std::vector<Op> in_array = {op(Op::BeginArray), string(plain_text(length))};
        std::vector<Op> as_keys = {op(Op::BeginObject), key(plain_text(length)), integer(0)};
        for (const std::string& odd : odd_bytes) {
            for (std::size_t at = 0; at + odd.size() <= length; ++at) {
                std::string text = plain_text(length);
                text.replace(at, odd.size(), odd);
                in_array.push_back(string(text));
                as_keys.push_back(key(text));
                as_keys.push_back(integer(static_cast<std::int64_t>(at)));
            }
            // Cut short by the end of the string.
            if (length >= 1 && odd.size() > 1) {
                std::string text = plain_text(length - 1) + odd.substr(0, 1);
                in_array.push_back(string(text));
                as_keys.push_back(key(text));
                as_keys.push_back(op(Op::Null));
            }
        }
        in_array.push_back(op(Op::EndArray));
        as_keys.push_back(op(Op::EndObject));
        SCOPED_TRACE("length " + std::to_string(length));
        expect_same_text(in_array);
        expect_same_text(as_keys);
    }
}

// Deeper than 64 levels, with items before and after every nested
// container, so each level's comma is needed after the one inside closed.
TEST(CompactTextTest, NestingDeeperThan64Levels) {
    constexpr int depth = 70;
    std::vector<Op> calls;
    for (int level = 0; level < depth; ++level) {
        if (level % 2 == 0) {
            calls.push_back(op(Op::BeginArray));
            calls.push_back(integer(level));
        } else {
            calls.push_back(op(Op::BeginObject));
            calls.push_back(key("before"));
            calls.push_back(integer(level));
            calls.push_back(key("inner"));
        }
    }
    calls.push_back(op(Op::BeginObject));
    calls.push_back(op(Op::EndObject));
    for (int level = depth - 1; level >= 0; --level) {
        if (level % 2 == 0) {
            calls.push_back(string("after"));
            calls.push_back(op(Op::EndArray));
        } else {
            calls.push_back(literal_key(1));
            calls.push_back(op(Op::Null));
            calls.push_back(op(Op::EndObject));
        }
    }
    expect_same_text(calls);
    expect_same_text(calls, "[prefix]");
}

// Valid sequences drawn from a fixed seed: nested containers of random
// tokens, strings of random bytes and lengths.
class RandomCalls {
public:
    explicit RandomCalls(std::uint64_t seed) : random_(seed) {}

    std::vector<Op> sequence() {
        std::vector<Op> calls;
        item(calls, 0, true);
        return calls;
    }

private:
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

    std::string text() {
        static constexpr std::size_t lengths[] = {0, 1, 3, 7, 8, 12, 15, 16, 17, 31, 32, 33, 60};
        const std::size_t length = lengths[below(std::size(lengths))];
        const bool odd = below(4) == 0;
        std::string out;
        while (out.size() < length) {
            if (odd && below(8) == 0)
                out += odd_bytes[below(std::size(odd_bytes))];
            else
                out += static_cast<char>(0x20 + below(0x5F));
        }
        return out;
    }

    void item(std::vector<Op>& calls, int depth, bool container = false) {
        const std::size_t kind = container ? 9 + below(3) : below(depth < 5 ? 12 : 9);
        switch (kind) {
        case 0:
            return calls.push_back(op(Op::Null));
        case 1:
            return calls.push_back(boolean(below(2) == 0));
        case 2:
            return calls.push_back(integer(static_cast<std::int64_t>(random_()) >> below(64)));
        case 3:
            return calls.push_back(unsigned_integer(random_() >> below(64)));
        case 4: {
            static constexpr double numbers[] = {0.0, -0.0, 1.5, 0.1, 1e16, 1e-7, 123456.789};
            return calls.push_back(below(2) == 0 ? number(numbers[below(std::size(numbers))])
                                                 : number(std::bit_cast<double>(random_())));
        }
        case 5:
        case 6:
            return calls.push_back(string(text()));
        case 7: {
            static const std::string compacts[] = {"1", "\"c\"", R"({"a":[true,null]})", "[]"};
            return calls.push_back(compact(compacts[below(std::size(compacts))]));
        }
        case 8:
            return calls.push_back(string(""));
        case 9:
        case 10: {
            calls.push_back(op(Op::BeginArray));
            for (std::size_t n = below(8); n > 0; --n)
                item(calls, depth + 1);
            return calls.push_back(op(Op::EndArray));
        }
        default: {
            calls.push_back(op(Op::BeginObject));
            for (std::size_t n = below(8); n > 0; --n) {
                if (below(3) == 0)
                    calls.push_back(
                        literal_key(static_cast<std::int64_t>(below(std::size(literal_keys)))));
                else
                    calls.push_back(key(text()));
                item(calls, depth + 1);
            }
            return calls.push_back(op(Op::EndObject));
        }
        }
    }

    std::mt19937_64 random_;
};

TEST(CompactTextTest, RandomSequencesAsJsonWriterWritesThem) {
    RandomCalls calls(20261217);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<Op> sequence = calls.sequence();
        expect_same_text(sequence, round % 3 == 0 ? "{\"prefix\":" : "");
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

std::string compact_value_text(const JsonValue& value) {
    std::string out;
    CompactText text(out);
    text.value(value);
    text.finish();
    return out;
}

TEST(CompactTextTest, ValueIsWhatWriteJsonWrites) {
    RandomCalls calls(7);
    for (int round = 0; round < 500; ++round) {
        JsonWriter w;
        for (const Op& call : calls.sequence())
            apply(w, call);
        const auto value = parse_json(w.text());
        ASSERT_TRUE(value) << w.text();
        ASSERT_EQ(compact_value_text(*value), write_json(*value));
    }
    const JsonValue deep = testing::nested_value(5000, JsonValue::string("leaf\n"));
    EXPECT_EQ(compact_value_text(deep), write_json(deep));
    EXPECT_EQ(compact_value_text(JsonValue::number(std::nan(""))), "null");
}

TEST(CompactTextTest, FinishCutsTheStringAndWritingGoesOnAfterIt) {
    std::string out = "head ";
    CompactText text(out);
    EXPECT_EQ(text.size(), 5u);
    text.begin_array();
    text.integer(1);
    EXPECT_EQ(text.size(), 7u);
    text.finish();
    EXPECT_EQ(out, "head [1");
    EXPECT_EQ(text.size(), 7u);
    text.finish();
    EXPECT_EQ(out, "head [1");
    // What the caller adds in between stays; the text goes on after it.
    out += ' ';
    text.string(plain_text(300));
    text.end_array();
    EXPECT_EQ(text.size(), 7u + 1 + 1 + 302 + 1);
    text.finish();
    EXPECT_EQ(out, "head [1 ,\"" + plain_text(300) + "\"]");
}

// A value written once and noted by its offsets is written again from the
// writer's own text, through growing and through finish().
TEST(CompactTextTest, CompactValueRepeatsAPartOfItsOwnText) {
    std::string out;
    JsonWriter expected;
    CompactText text(out);
    text.begin_array();
    expected.begin_array();
    const std::size_t from = text.size();
    text.string("a value written once");
    expected.string("a value written once");
    const std::size_t to = text.size();
    for (int round = 0; round < 100; ++round) {
        if (round == 50)
            text.finish();
        text.compact_value(std::string_view(out.data() + from, to - from));
        expected.compact_value("\"a value written once\"");
    }
    text.end_array();
    expected.end_array();
    text.finish();
    EXPECT_EQ(out, expected.text());
}

// Runs of members written from text beside other members: first in the
// object and after others, empty ones anywhere (no comma), short and long
// ones, in a nested object, and taken again from the writer's own text
// through growing and through finish(); written_since() gives the text
// from a noted offset on.
TEST(CompactTextTest, CompactMembersWritesRunsOfMembersAsTheyAre) {
    const std::string short_run = R"("a":1,"b":[2])";
    const std::string long_run = R"("key \"one\"":")" + plain_text(40) + R"(","n":{"x":null})";
    std::string out = "head:";
    CompactText text(out);
    text.begin_object();
    text.compact_members("");
    text.compact_members(short_run);
    text.compact_members("");
    text.key("c");
    text.begin_object();
    text.compact_members("");
    text.end_object();
    text.key("d");
    text.begin_object();
    text.compact_members(long_run);
    text.end_object();
    const std::size_t from = text.size() + 1;
    text.compact_members(long_run);
    const std::size_t to = text.size();
    std::string expected = "head:{" + short_run + R"(,"c":{},"d":{)" + long_run + "}," + long_run;
    for (int round = 0; round < 60; ++round) {
        if (round == 30)
            text.finish();
        text.compact_members(std::string_view(out.data() + from, to - from));
        text.compact_members("");
        expected += "," + long_run;
    }
    text.key("e");
    text.integer(3);
    text.end_object();
    expected += R"(,"e":3})";
    // What was written since an offset, before and after finish().
    EXPECT_EQ(text.written_since(5), expected.substr(5));
    EXPECT_EQ(text.written_since(text.size()), "");
    text.finish();
    EXPECT_EQ(text.written_since(from), expected.substr(from));
    EXPECT_EQ(out, expected);
}

} // namespace
} // namespace velk::json
