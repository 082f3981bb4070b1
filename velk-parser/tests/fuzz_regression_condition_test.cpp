// Inputs on which the condition fuzz program once found a written condition
// that read back to another one, replayed with the same property: a condition
// that reads is written, the text reads back to the same condition, and
// writing that gives the same text again.

#include "dsl_writer/same_parts.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/dsl_serializer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velk {
namespace {

// Empty when the property holds, else what broke.
std::string round_trip_problem(const std::string& text) {
    const auto condition = parse_condition(text, 1);
    if (!condition)
        return {};
    const std::string written = write_condition(*condition);
    const auto read_back = parse_condition(written, 1);
    if (!read_back)
        return "does not read back: " + written + " (" + read_back.error().message() + ")";
    if (!dsl::same_condition(*condition, *read_back))
        return "reads back to another condition: " + written;
    if (write_condition(*read_back) != written)
        return "written again differently: " + written;
    return {};
}

TEST(FuzzRegressionCondition, StoredInputsKeepTheRoundTrip) {
    const std::filesystem::path dir =
        std::filesystem::path(VELK_TEST_DATA_DIR) / "fuzz_regressions" / "condition";
    std::size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        EXPECT_EQ(round_trip_problem(text), "") << entry.path().filename();
        ++replayed;
    }
    EXPECT_GE(replayed, 2u);
}

// The texts of an "in" list are flow-language texts, not JSON strings: the
// reader takes them as they stand, so the writer must not escape them.
TEST(FuzzRegressionCondition, TextsOfAnInListComeBackAsTheyStand) {
    const std::vector<std::string> texts = {
        R"(role in ["a\b"])",
        R"(role in ["a\"b"])",
        R"(role in ["x", "a\u0041"])",
        std::string("role in [\"a\tb\", \"c\0d\"]", 22),
        R"(role in ["$name", 1, [2], null])",
    };
    for (const std::string& text : texts) {
        const auto condition = parse_condition(text, 1);
        ASSERT_TRUE(condition.has_value()) << text;
        EXPECT_EQ(round_trip_problem(text), "") << text;
    }
    // As a literal on the right of ==, a list is JSON and its texts are escaped.
    EXPECT_EQ(write_condition(*parse_condition(R"(role == ["a\\b"])", 1)), R"(role == ["a\\b"])");
    EXPECT_EQ(write_condition(*parse_condition(R"(role in ["a\b"])", 1)), R"(role in ["a\b"])");
}

} // namespace
} // namespace velk
