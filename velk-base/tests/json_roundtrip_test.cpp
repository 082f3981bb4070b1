/*
 * Builds pseudo-random JSON values from fixed seeds and checks that writing and parsing undo each
 * other. value() calls itself for the contents of arrays and objects, and all draws come from one
 * engine, so an added or reordered draw changes the documents after it. The first test compares
 * the value read back and also its text written again, in both layouts. The second fetches one
 * member through the record interface and compares it with the tree it was written from.
 */
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/base/text/text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace velk::json {
namespace {

// Random documents with every kind of value, names that repeat, and strings
// mixing escapes, control characters and multi-byte UTF-8.
class DocumentMaker {
public:
    explicit DocumentMaker(std::uint64_t seed) : random_(seed) {}

    // A value; at depth 0 always an array or object.
    JsonValue value(int depth) {
        // Picks 7 and 8 are the containers. From depth 5 on below(7) stops at 6, which ends the
        // recursion: containers sit at depths 0 to 4, and what lies at depth 5 is a scalar.
        const int pick = depth == 0 ? 7 + below(2) : below(depth >= 5 ? 7 : 9);
        switch (pick) {
        case 0:
            return JsonValue::null();
        case 1:
            return JsonValue::boolean(below(2) == 1);
        case 2:
            return JsonValue::unsigned_integer(below(2) == 0 ? random_() : below(1000));
        case 3:
            // The shift by 1 to 63 bits leaves a number from 0 to 2^63 - 1, so the cast keeps it
            // nonnegative and the result runs from -1 down to exactly the smallest int64, without
            // overflow.
            return JsonValue::integer(-1 - static_cast<std::int64_t>(random_() >> (1 + below(63))));
        case 4:
            return JsonValue::number(finite_double());
        case 5:
        case 6:
            return JsonValue::string(text());
        case 7: {
            JsonArray list;
            const int count = below(5);
            for (int i = 0; i < count; ++i) {
                list.push_back(value(depth + 1));
            }
            return JsonValue::array(std::move(list));
        }
        default: {
            std::vector<JsonMember> list;
            const int count = below(5);
            for (int i = 0; i < count; ++i) {
                // About a third of the names are the fixed "k", so repeats turn up; from_members()
                // settles them before the document is compared.
                list.push_back(JsonMember{below(3) == 0 ? "k" : text(), value(depth + 1)});
            }
            return JsonValue::object(JsonObject::from_members(std::move(list)));
        }
        }
    }

private:
    int below(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }

    // A quarter exact eighths from -125.0 to 124.875, a quarter signed zeros, the rest random bit
    // patterns. NaN and the infinities are drawn again, because the writer turns them into null
    // and they could not read back equal.
    double finite_double() {
        switch (below(4)) {
        case 0:
            return static_cast<double>(below(2000) - 1000) / 8.0;
        case 1:
            return below(2) == 0 ? 0.0 : -0.0;
        default:
            while (true) {
                const double d = std::bit_cast<double>(random_());
                if (std::isfinite(d)) {
                    return d;
                }
            }
        }
    }

    std::string text() {
        // Whole code points rather than bytes, so a text is valid UTF-8 and the writer has nothing
        // to replace.
        static const char32_t characters[] = {
            U'a',  U'Z',    U'0',    U' ',    U'"',      U'\\',     U'/',          U'\n',
            U'\t', U'\x01', U'\x1f', U'\x7f', U'\u00e9', U'\u20ac', U'\U0001F600', U'\uFFFD'};
        std::string out;
        const int length = below(8);
        for (int i = 0; i < length; ++i) {
            append_utf8(out, characters[below(static_cast<int>(std::size(characters)))]);
        }
        return out;
    }

    std::mt19937_64 random_;
};

TEST(JsonRoundTripTest, WrittenDocumentsReadBackEqual) {
    DocumentMaker maker(7);
    for (int i = 0; i < 500; ++i) {
        const JsonValue document = maker.value(0);
        for (const JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
            const std::string text = write_json(document, style);
            auto read = parse_json(text);
            ASSERT_TRUE(read.has_value()) << read.error().text() << "\n" << text;
            ASSERT_EQ(*read, document) << text;
            // The same text again: float signs and number classes survive too.
            ASSERT_EQ(write_json(*read, style), text);
        }
    }
}

TEST(JsonRoundTripTest, RecordReaderSeesTheSameValues) {
    DocumentMaker maker(11);
    for (int i = 0; i < 200; ++i) {
        std::vector<JsonMember> list;
        list.push_back({"value", maker.value(1)});
        list.push_back({"other", maker.value(1)});
        const JsonValue document = JsonValue::object(JsonObject::from_members(std::move(list)));
        const std::string text = write_json(document, JsonStyle::Pretty);

        // Only "value" is declared. "other" sorts before it in the written text, so the reader has
        // to get past an undeclared member first.
        constexpr JsonField fields[] = {{"value"}};
        JsonReader reader(text);
        JsonValue value;
        auto read = reader.read_record({"struct Wrapper", fields},
                                       [&](std::size_t, JsonReader& in) -> JsonResult<void> {
                                           auto v = in.read_value();
                                           if (!v) {
                                               return std::unexpected(v.error());
                                           }
                                           value = std::move(*v);
                                           return {};
                                       });
        ASSERT_TRUE(read.has_value()) << read.error().text();
        ASSERT_TRUE(reader.finish().has_value());
        ASSERT_EQ(value, *document.find("value"));
    }
}

} // namespace
} // namespace velk::json
