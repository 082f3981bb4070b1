// Resource bounds of the strict JSON reader on hostile input: nesting far
// beyond the depth limit, in values that are read and in values that a
// record reader skips, and one line of 20 MB. Each is refused with a clear
// error or read, in time linear in its size, never by exhausting the stack.

#include "resource_budget.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/core/envelope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <string>

namespace velk::json {
namespace {

using test::expect_memory_within;
using test::expect_read_within;

std::string deep_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

constexpr std::size_t very_deep = 100'000;

TEST(JsonResourceBounds, RefusesAHundredThousandLevelsOfArraysAtTheLimit) {
    const std::string text = deep_arrays(very_deep);
    const auto value = parse_json(text);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().text(), "recursion limit exceeded at line 1 column 128");

    JsonReader reader(text);
    const auto read = reader.read_value();
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, "recursion limit exceeded");
}

TEST(JsonResourceBounds, RefusesDeepObjectsAndUnclosedNesting) {
    std::string objects;
    for (std::size_t i = 0; i < very_deep; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(very_deep, '}');
    EXPECT_EQ(parse_json(objects).error().message, "recursion limit exceeded");

    const std::string unclosed(very_deep, '[');
    EXPECT_FALSE(parse_json(unclosed).has_value());
}

TEST(JsonResourceBounds, SkipsADeeplyNestedMemberThatARecordDoesNotRead) {
    // Skipped values are not held to the depth limit: they must be passed
    // over without recursion.
    constexpr std::array<JsonField, 1> fields{{{"name", FieldPresence::Required}}};
    const JsonRecordShape shape{"struct Named", fields};
    const std::string text = "{\"extra\":" + deep_arrays(very_deep) + ",\"name\":\"n\"}";

    JsonReader reader(text);
    std::string name;
    auto read = reader.read_record(
        shape, [&name](std::size_t, JsonReader& r) { return store(name, r.read_string()); });
    if (read)
        read = reader.finish();
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(name, "n");

    // An unclosed skipped value is a syntax error, not a crash.
    const std::string unclosed = "{\"extra\":" + std::string(very_deep, '[');
    JsonReader broken(unclosed);
    EXPECT_FALSE(
        broken.read_record(shape, [](std::size_t, JsonReader& r) { return r.skip_value(); })
            .has_value());
}

TEST(JsonResourceBounds, AnEnvelopeWithADeepExtraMemberIsReadOrRefusedPlainly) {
    const std::string text = R"({"alg":"AES-256-GCM","v":1,"type":"flow","key_id":"default",)"
                             R"("iv":"","data":"","extra":)" +
                             deep_arrays(very_deep) + "}";
    const auto envelope = read_envelope(text);
    ASSERT_TRUE(envelope.has_value()) << envelope.error().text();
    EXPECT_EQ(envelope->alg, "AES-256-GCM");
}

// A JSON document of one line: an array of strings of 1 KiB each.
std::string one_line_document(std::size_t bytes) {
    const std::string item = "\"" + std::string(1022, 'x') + "\"";
    std::string text = "[";
    while (text.size() + item.size() + 2 < bytes) {
        text += item;
        text += ',';
    }
    text += "1]";
    return text;
}

constexpr std::size_t megabyte = 1u << 20;
constexpr std::size_t twenty_mb = 20 * megabyte;

TEST(JsonResourceBounds, ReadsALineOfTwentyMegabytesInLinearTimeAndMemory) {
    const std::string text = one_line_document(twenty_mb);
    expect_memory_within(text.size(), 4, [&] {
        expect_read_within(4.0, text, [](const std::string& document) {
            const auto value = parse_json(document);
            ASSERT_TRUE(value.has_value()) << value.error().text();
            EXPECT_GT(value->as_array()->size(), twenty_mb / 1100);
        });
    });
}

TEST(JsonResourceBounds, PlacesAnErrorAtTheEndOfATwentyMegabyteLine) {
    // The column of an error is counted once, however long the line.
    const std::string text = "\"" + std::string(twenty_mb, 'y') + "\" x";
    expect_read_within(5.0, text, [](const std::string& document) {
        const auto value = parse_json(document);
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error().message, "trailing characters");
        EXPECT_EQ(value.error().line, 1u);
        EXPECT_EQ(value.error().column, twenty_mb + 4);
    });
}

} // namespace
} // namespace velk::json
