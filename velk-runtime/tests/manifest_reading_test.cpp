/*
 * Checks which manifest texts parse_manifest accepts and which message it gives for the others. A
 * table drives one parameterised rule, where an empty error string selects the accepting branch.
 * That branch looks at no values, so the plain tests compare the entries themselves: across both
 * forms, member by member, and after a round trip through manifest_to_json.
 */
#include "velk/runtime/manifest.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velk {
namespace {

// One row of the table. A refusal with an empty message cannot be expressed, since it would count
// as acceptance.
struct ReadingCase {
    const char* what;
    std::string text;
    // Empty: the text reads as a manifest. Otherwise the reader's message.
    std::string error;
};

// Test names show the case, not its bytes.
void PrintTo(const ReadingCase& c, std::ostream* os) {
    *os << c.what;
}

// The array form goes by position and only its fifth value may be left out: four values make an
// entry, three give the length message, and a sixth counts as trailing characters. Object keys
// match by exact letter case, so "Run_id" holding 1 is an extra key, neither a duplicate nor a
// type error.
const ReadingCase reading_cases[] = {
    // accepted
    {"empty array", "[]", ""},
    {"object form, keys in any order",
     R"([{"file": "x", "flow_id": "f", "status": "ok", "started_at": "s", "run_id": "r"}])", ""},
    {"file missing", R"([{"run_id": "r", "started_at": "s", "status": "ok", "flow_id": "f"}])", ""},
    {"file null",
     R"([{"run_id": "r", "started_at": "s", "status": "ok", "flow_id": "f", "file": null}])", ""},
    {"extra keys skipped whatever they hold",
     R"([{"run_id": "r", "started_at": "s", "status": "ok", "flow_id": "f", "Run_id": 1,)"
     R"( "x": [[[[{"y": null}]]]]}])",
     ""},
    {"array form with five values", R"([["r", "s", "ok", "f", "x"]])", ""},
    {"array form without file", R"([["r", "s", "ok", "f"]])", ""},
    {"array form with file null", R"([["r", "s", "ok", "f", null]])", ""},
    // refused
    {"a repeated key",
     R"([{"run_id": "r", "run_id": "q", "started_at": "s", "status": "ok", "flow_id": "f"}])",
     "duplicate field `run_id`"},
    {"flow_id missing", R"([{"run_id": "r", "started_at": "s", "status": "ok"}])",
     "missing field `flow_id`"},
    {"status not a string",
     R"([{"run_id": "r", "started_at": "s", "status": true, "flow_id": "f"}])",
     "invalid type: boolean `true`, expected a string"},
    {"file not a string",
     R"([{"run_id": "r", "started_at": "s", "status": "ok", "flow_id": "f", "file": 1}])",
     "invalid type: integer `1`, expected a string"},
    {"array form with three values", R"([["r", "s", "ok"]])",
     "invalid length 3, expected struct ManifestEntry with 5 elements"},
    {"array form with six values", R"([["r", "s", "ok", "f", null, "x"]])", "trailing characters"},
    {"entry of another kind", "[1]", "invalid type: integer `1`, expected struct ManifestEntry"},
    {"document an object", R"({"run_id": "r"})", "invalid type: map, expected a sequence"},
    {"text after the array", "[] []", "trailing characters"},
    {"empty text", "", "EOF while parsing a value"},
};

class ManifestReadingRules : public testing::TestWithParam<ReadingCase> {};

TEST_P(ManifestReadingRules, AcceptOrRefuseWithTheReadersMessage) {
    const ReadingCase& c = GetParam();
    const auto entries = parse_manifest(c.text);
    if (c.error.empty()) {
        EXPECT_TRUE(entries) << c.what << ": " << entries.error().text();
        return;
    }
    // Ends the case if the text was accepted, since the lines below read an error that would not
    // exist.
    ASSERT_FALSE(entries) << c.what;
    EXPECT_EQ(entries.error().message, c.error) << c.what;
    // The position is kept apart from the message, which is why the table's strings carry no line
    // or column.
    EXPECT_TRUE(entries.error().has_position()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Rules, ManifestReadingRules, testing::ValuesIn(reading_cases));

// Entries one and four are objects, two and three arrays, so each form produces both expected
// values once.
TEST(ManifestReading, BothFormsGiveTheSameEntries) {
    const auto entries = parse_manifest(
        R"([{"run_id": "r", "started_at": "s", "status": "ok", "flow_id": "f", "file": "x"},)"
        R"( ["r", "s", "ok", "f", "x"], ["q", "s", "awaiting", "f"],)"
        R"( {"run_id": "q", "started_at": "s", "status": "awaiting", "flow_id": "f"}])");
    ASSERT_TRUE(entries) << entries.error().text();
    const ManifestEntry with_file{"r", "s", "ok", "f", "x"};
    const ManifestEntry without_file{"q", "s", "awaiting", "f", std::nullopt};
    EXPECT_EQ(*entries, (std::vector{with_file, with_file, without_file, without_file}));
}

// Every field has a value no other field has, and the object lists the
// members in reverse, so a name paired with the wrong member shows.
TEST(ManifestReading, EachFieldLandsInItsOwnMember) {
    const auto entries = parse_manifest(
        R"([{"file": "M5", "flow_id": "M4", "status": "M3", "started_at": "M2", "run_id": "M1"},)"
        R"( ["M1", "M2", "M3", "M4", "M5"]])");
    ASSERT_TRUE(entries) << entries.error().text();
    ASSERT_EQ(entries->size(), 2U);
    for (const ManifestEntry& entry : *entries) {
        EXPECT_EQ(entry.run_id, "M1");
        EXPECT_EQ(entry.started_at, "M2");
        EXPECT_EQ(entry.status, "M3");
        EXPECT_EQ(entry.flow_id, "M4");
        EXPECT_EQ(entry.file, "M5");
    }
}

// The first entry holds a quote, a backslash, a line feed and text outside ASCII. The second shows
// that empty strings are accepted as values and that an absent file stays absent.
TEST(ManifestReading, WrittenTextReadsBack) {
    const std::vector<ManifestEntry> entries = {
        {"a\"b\\c\n", "s", "ok", "Prüfung", "x.velktrace"},
        {"d", "", "", "", std::nullopt},
    };
    EXPECT_EQ(parse_manifest(manifest_to_json(entries)), entries);
}

} // namespace
} // namespace velk
