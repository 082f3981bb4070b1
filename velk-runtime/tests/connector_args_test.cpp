// The argument rules and value helpers the connectors share.

#include "connector_args.hpp"
#include "connector_error_printer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace velk {
namespace {

VelkValue context_of(Dict entries) {
    return VelkValue::dict(std::move(entries));
}

// The role picks the wording for a value of the wrong type, while the error kind stays Config. A
// missing key reads the same for all five roles.
TEST(ContextArguments, StringRolesWordTheirRefusal) {
    const VelkValue context =
        context_of({{"n", VelkValue::integer(3)}, {"a", VelkValue::integer(5)}});
    const std::vector<std::pair<StringRole, std::string>> cases = {
        {StringRole::Text, "Context-Key 'n' ist kein String"},
        {StringRole::Path, "Context-Key 'n' ist kein String-Pfad"},
        {StringRole::Url, "Context-Key 'n' ist keine String-URL"},
        {StringRole::Body, "Context-Key 'n' ist kein String-Body"},
        {StringRole::Content, "Context-Key 'n' ist kein String (kein Auto-Stringify in v0.1)"},
    };
    for (const auto& [role, message] : cases) {
        SCOPED_TRACE(message);
        const auto refused = context_string(context, "n", role);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), (ConnectorError{ConnectorErrorKind::Config, message}));

        // A missing nested key (a holds no Dict) reads as absent.
        const auto missing = context_string(context, "a.b", role);
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().detail, "Context-Key 'a.b' fehlt");
    }
}

// The type decides, not the text inside: a template holding "x" is refused, and a reference to "s"
// is not followed although "s" holds a string. A dot in the key steps into a nested Dict, so
// "nested.s" gives "deep" and not the outer "x".
TEST(ContextArguments, OnlyAStringIsAString) {
    const VelkValue context = context_of({
        {"s", VelkValue::string("x")},
        {"t", VelkValue::template_text("x")},
        {"r", VelkValue::ctx_ref("s")},
        {"nested", VelkValue::dict({{"s", VelkValue::string("deep")}})},
    });
    EXPECT_EQ(**context_string(context, "s", StringRole::Text), "x");
    EXPECT_EQ(**context_string(context, "nested.s", StringRole::Text), "deep");
    EXPECT_FALSE(context_string(context, "t", StringRole::Text).has_value());
    EXPECT_FALSE(context_string(context, "r", StringRole::Text).has_value());
}

// The caller's label opens the message, and the refused value follows in its printed form. List
// and Array are distinct types here: a List with one integer is refused where an Array with the
// same integer passes.
TEST(ContextArguments, LabelledArgumentsShowTheValue) {
    const VelkValue context = context_of({
        {"n", VelkValue::integer(3)},
        {"l", VelkValue::list(VelkValueList{VelkValue::integer(1)})},
        {"v", VelkValue::array({VelkValue::integer(1)})},
    });
    EXPECT_EQ(labelled_array(context, "params", "p").error().detail, "params-Key 'p' fehlt");
    EXPECT_EQ(labelled_array(context, "params", "n").error().detail,
              "params-Key 'n' ist kein Array (got Int(3))");
    EXPECT_EQ(labelled_array(context, "vector", "l").error().detail,
              "vector-Key 'l' ist kein Array (got List(VelkValueList([Int(1)])))");
    EXPECT_EQ((*labelled_array(context, "vector", "v"))->size(), 1U);
    EXPECT_EQ(labelled_string(context, "text", "x").error().detail, "text-Key 'x' fehlt");
    EXPECT_EQ(labelled_string(context, "text", "v").error().detail,
              "text-Key 'v' ist kein String (got Array([Int(1)]))");
}

TEST(Encoding, OnlyUtf8InAnyLetterCase) {
    for (const char* accepted : {"utf8", "utf-8", "UTF-8", "Utf8"}) {
        SCOPED_TRACE(accepted);
        EXPECT_TRUE(check_encoding(std::string(accepted)).has_value());
    }
    // No encoding given is accepted, whereas an empty string, in the list below, is refused like
    // an unknown name.
    EXPECT_TRUE(check_encoding(std::nullopt).has_value());
    for (const char* refused : {"latin1", "UTF8 ", "utf_8", ""}) {
        SCOPED_TRACE(refused);
        const auto answer = check_encoding(std::string(refused));
        ASSERT_FALSE(answer.has_value());
        // The message quotes the name as it was given, so the trailing space of "UTF8 " shows up
        // between the quotes.
        EXPECT_EQ(answer.error(), (ConnectorError{ConnectorErrorKind::Config,
                                                  "Encoding '" + std::string(refused) +
                                                      "' nicht unterstützt (nur utf-8 in v0.1)"}));
    }
}

TEST(Duration, WholeMillisecondsTruncated) {
    using namespace std::chrono;
    EXPECT_EQ(duration_ms(seconds(1) + nanoseconds(999'600'000)), 1999U);
    EXPECT_EQ(duration_ms(nanoseconds(999'999)), 0U);
}

// 16777217 is 2^24 + 1, one more than a float's 24-bit significand can hold exactly; it lies
// midway between two floats and goes to the even one, 16777216. 1e300 is beyond the float range
// and becomes infinity instead of an error.
TEST(QueryVector, NumbersBecomeNearestFloats) {
    const auto vector = parse_query_vector(
        Array{VelkValue::integer(16777217), VelkValue::number(0.1), VelkValue::number(1e300)});
    ASSERT_TRUE(vector.has_value());
    ASSERT_EQ(vector->size(), 3U);
    EXPECT_EQ((*vector)[0], 16777216.0F);
    EXPECT_EQ((*vector)[1], 0.1F);
    EXPECT_EQ((*vector)[2], std::numeric_limits<float>::infinity());
    EXPECT_TRUE(parse_query_vector(Array{})->empty());
}

// Elements are taken in order and the first that is no number ends the parse: the message names
// the string at index 2, and the null after it goes unreported.
TEST(QueryVector, FirstOtherElementFails) {
    const auto vector = parse_query_vector(Array{VelkValue::integer(1), VelkValue::number(0.5),
                                                 VelkValue::string("x"), VelkValue::null()});
    ASSERT_FALSE(vector.has_value());
    EXPECT_EQ(vector.error(),
              (ConnectorError{ConnectorErrorKind::Config,
                              "Query-Vektor-Element nicht numerisch: String(\"x\")"}));
}

// Widening keeps the float's value, so 0.1F becomes about 0.10000000149 and not the double 0.1;
// hence the cast in the expected value. -2.5 is exact in both types.
TEST(ValueLists, FloatsWidenAndKeysKeepTheirBits) {
    const std::vector<float> floats = {0.1F, -2.5F};
    EXPECT_EQ(
        VelkValue::array(floats_to_values(floats)),
        VelkValue::array({VelkValue::number(static_cast<double>(0.1F)), VelkValue::number(-2.5)}));
    // 2^63 is one above the largest signed 64-bit integer. Its bits are kept and read as signed,
    // which gives the smallest one, so a large key appears negative; 7 stays 7.
    const std::vector<std::uint64_t> keys = {7, std::uint64_t{1} << 63};
    EXPECT_EQ(VelkValue::array(keys_to_values(keys)),
              VelkValue::array({VelkValue::integer(7),
                                VelkValue::integer(std::numeric_limits<std::int64_t>::min())}));
}

// White space includes characters beyond ASCII, here the no-break space and the ideographic space.
// Quotes have no meaning: the blank within "a b" still splits, and the quote marks stay in the
// words.
TEST(SplitArgs, WordsBetweenRunsOfWhiteSpace) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"  x\ty\n", {"x", "y"}},
        {"", {}},
        {" \t\n ", {}},
        {"a\u00A0b\u3000c", {"a", "b", "c"}},
        {"--flag=\"a b\"", {"--flag=\"a", "b\""}},
    };
    for (const auto& [text, words] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(split_args(text), words);
    }
}

// The limit counts characters, not bytes: "ä" takes two bytes in UTF-8, so the 500 of them make
// 1000 bytes and still pass unchanged. With a 501st character the first 500 remain and "…" takes
// the place of the rest.
TEST(PreviewText, CutsAfterFiveHundredCharacters) {
    std::string exact;
    for (int i = 0; i < 500; ++i)
        exact += "ä";
    EXPECT_EQ(preview_text(exact), exact);
    EXPECT_EQ(preview_text(exact + "ö"), exact + "…");
}

} // namespace
} // namespace velk
