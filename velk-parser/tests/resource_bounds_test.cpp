// Resource bounds of the flow readers on hostile files: a flow-language file
// of 50 MB, a JSON flow nested 100,000 levels deep, conditions nested 10,000
// levels deep and files of one 20 MB line. Each is refused with a clear error
// or read, in time (and memory) linear in its size, never by exhausting the
// stack.

#include "resource_budget.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/json_flow.hpp"
#include "velk/parser/load_flow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>

namespace velk {
namespace {

using test::cpu_seconds;
using test::expect_memory_within;
using test::expect_read_within;
using test::slowdown;

// The error's message, cut to its first 300 bytes: a message may quote a
// whole 20 MB line.
std::string message_of(const std::expected<FlowDocument, LoadError>& loaded) {
    return loaded ? std::string("(loaded)") : loaded.error().message().substr(0, 300);
}

// 1,048,576 bytes, so the 50 MB texts below are at least 52,428,800 bytes long.
constexpr std::size_t megabyte = 1u << 20;

// ------------------------------------------------------ flow language, 50 MB

// A flow of many small statements of every common shape, about `bytes` long.
std::string many_statements(std::size_t bytes) {
    std::string text =
        "flow big.statements 1\n  description: \"viele Anweisungen\"\n  schemaVersion 1\n";
    // The size is checked before a round and a round is appended whole, so the text is never
    // shorter than `bytes` and never ends inside a statement.
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        // The round number goes into the milestone id and the keys, which keeps them distinct
        // across the whole text.
        const std::string n = std::to_string(i);
        text += "milestone \"Abschnitt " + n + "\" m" + n + "\n";
        text += "set a" + n + " = \"Wert " + n + "\"\n  label \"Wert setzen\"\n";
        text += "// Kommentar " + n + "\n";
        text += "if a" + n + " == \"x\":\n  set b" + n + " = [1, 2, {\"k\": \"v\"}]\nelse:\n";
        text += "  set c" + n + " = $a" + n + "\n";
    }
    return text;
}

// A flow whose elements carry long texts: `bytes` long in elements of 64 KiB.
std::string long_texts(std::size_t bytes) {
    // Built once and used twice per element, as value and as description, so one element takes a
    // little over 128 KiB of text.
    const std::string text_64k(64 * 1024, 'w');
    std::string text = "flow big.texts 1\n  schemaVersion 1\n";
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += "set t" + std::to_string(i) + " = \"" + text_64k + "\"\n  description \"" +
                text_64k + "\"\n";
    return text;
}

TEST(FlowResourceBounds, ReadsManySmallStatementsInTimeAndMemoryLinearInTheirSize) {
    // Every statement becomes an element of about a kilobyte: the memory is
    // some thirty times the text, in proportion to it.
    const std::string text = many_statements(4 * megabyte);
    // The factor of 64 is about twice the ratio named above, which leaves room for allocation
    // overhead but not for growth faster than the text.
    expect_memory_within(text.size(), 64, [&] {
        expect_read_within(5.0, text, [](const std::string& flow_text) {
            const auto flow = parse_dsl(flow_text);
            ASSERT_TRUE(flow.has_value()) << message_of(flow);
            // With a five-digit number a round is 183 bytes, so 4 MiB holds roughly 23,000
            // milestones. The bound only has to show that the reader went through the whole text.
            EXPECT_GT(flow->milestones.size(), 20'000u);
        });
    });
}

TEST(FlowResourceBounds, ReadsAFiftyMegabyteFlowInTimeAndMemoryLinearInItsSize) {
    const std::string text = long_texts(50 * megabyte);
    ASSERT_GE(text.size(), 50 * megabyte);
    // Here nearly all bytes are text inside a few large strings, so the cost per element hardly
    // counts and the factor can be far smaller than for many small statements.
    expect_memory_within(text.size(), 3, [&] {
        expect_read_within(5.0, text, [](const std::string& flow_text) {
            const auto flow = load_flow(flow_text);
            ASSERT_TRUE(flow.has_value()) << message_of(flow);
            // At about 131,100 bytes for each element, 50 MB makes 400 of them.
            EXPECT_GT(flow->elements.size(), 300u);
        });
    });
}

TEST(FlowResourceBounds, RefusesAFiftyMegabyteFlowWithAnErrorInItsLastElement) {
    std::string text = long_texts(50 * megabyte);
    // A set without "= value" comes after some 400 good elements, so the reader has done the work
    // for the whole file before it can refuse. The index checked below proves that the error comes
    // from the end and not from an earlier element.
    text += "set kaputt\n";
    expect_read_within(5.0, text, [](const std::string& flow_text) {
        const auto flow = load_flow(flow_text);
        ASSERT_FALSE(flow.has_value());
        const auto* missing = flow.error().get_if<LoadError::MissingField>();
        ASSERT_NE(missing, nullptr) << message_of(flow);
        EXPECT_GT(missing->index, 300u);
        EXPECT_EQ(missing->kind, "set");
    });
}

// ------------------------------------------------- JSON, 100,000 levels deep

constexpr std::size_t very_deep = 100'000;

std::string deep_arrays(std::size_t depth) {
    // Opening and closing brackets balance, so the text is well-formed JSON and only its depth can
    // be the reason for a refusal.
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(FlowResourceBounds, RefusesAJsonFlowNestedAHundredThousandLevels) {
    // The nesting is placed where the element list is expected, then in the value of an otherwise
    // good set element, and finally left open, so the text ends while still at full depth.
    const std::string in_elements =
        R"({"id": "f", "version": "1", "elements": )" + deep_arrays(very_deep) + "}";
    const std::string in_a_value =
        R"({"id": "f", "version": "1", "elements": [{"kind": "set", "id": "s", "key": "k", )"
        R"("value": )" +
        deep_arrays(very_deep) + "}]}";
    const std::string unclosed =
        R"({"id": "f", "version": "1", "elements": )" + std::string(very_deep, '[');
    // Pointers keep the list from copying the long texts.
    for (const std::string* text : {&in_elements, &in_a_value, &unclosed}) {
        // The three entry points are checked on each text, since each must refuse the depth
        // without exhausting the stack.
        const auto document = read_json_flow(*text);
        ASSERT_FALSE(document.has_value());
        EXPECT_TRUE(document.error().get_if<LoadError::InvalidJson>() != nullptr)
            << document.error().message().substr(0, 300);
        EXPECT_FALSE(read_json_flow_without_milestones(*text).has_value());
        EXPECT_FALSE(load_flow(*text).has_value());
    }
    // The text before the first bracket has 40 characters, so column 167 is the 127th bracket.
    // Together with the outer object that is level 128, where the reader stops, long before the
    // end of the text.
    EXPECT_EQ(read_json_flow(in_elements).error().message(),
              "invalid JSON: recursion limit exceeded at line 1 column 167");
}

TEST(FlowResourceBounds, RefusesAValueLiteralNestedAHundredThousandLevels) {
    // The literal is read once on its own and once as the value of a set statement; in the flow
    // the refusal must name the field "value".
    const std::string deep = deep_arrays(very_deep);
    EXPECT_FALSE(parse_value_literal(deep, 1).has_value());

    const std::string flow = "flow f 1\n  schemaVersion 1\nset a = " + deep + "\n";
    const auto document = parse_dsl(flow);
    ASSERT_FALSE(document.has_value());
    const auto* invalid = document.error().get_if<LoadError::InvalidValue>();
    ASSERT_NE(invalid, nullptr) << message_of(document);
    EXPECT_EQ(invalid->field, "value");
}

// ------------------------------------------------ conditions, 10,000 deep

constexpr std::size_t deep_conditions = 10'000;

// A depth of 2 gives "and: [and: [a == 1]]", and a depth of 0 the bare comparison.
std::string nested_and(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "and: [";
    text += "a == 1";
    text += std::string(depth, ']');
    return text;
}

TEST(FlowResourceBounds, RefusesAndListsNestedTenThousandLevels) {
    const std::string condition = nested_and(deep_conditions);
    // One time budget covers the direct call and both flows below, so none of the three may take
    // long to find the depth error.
    const double start = cpu_seconds();

    const auto direct = parse_condition(condition, 3);
    ASSERT_FALSE(direct.has_value());
    EXPECT_NE(direct.error().message().find("Condition zu tief verschachtelt (max. 64 Ebenen)"),
              std::string::npos)
        << direct.error().message().substr(0, 300);

    // A condition can enter a flow in the header of an if or in a when line under a statement, and
    // both ways must hit the same limit.
    for (const std::string& flow :
         {"flow f 1\n  schemaVersion 1\nif " + condition + ":\n  set x = 1\n",
          "flow f 1\n  schemaVersion 1\nset x = 1\n  when " + condition + "\n"}) {
        const auto document = parse_dsl(flow);
        ASSERT_FALSE(document.has_value());
        EXPECT_NE(document.error().message().find("zu tief verschachtelt"), std::string::npos)
            << document.error().message().substr(0, 300);
    }
    EXPECT_LT(cpu_seconds() - start, 2.0 * slowdown);
}

TEST(FlowResourceBounds, ReadsAndListsJustWithinTheLimit) {
    // The limit is inclusive: 64 nested lists read, 65 are refused.
    EXPECT_TRUE(parse_condition(nested_and(64), 1).has_value());
    EXPECT_FALSE(parse_condition(nested_and(65), 1).has_value());
}

TEST(FlowResourceBounds, RefusesJsonConditionsNestedTenThousandLevels) {
    std::string condition;
    for (std::size_t i = 0; i < deep_conditions; ++i)
        condition += R"({"op": "and", "conditions": [)";
    // Each condition level costs two JSON levels, the object and its "conditions" list, so the
    // text is about 20,000 levels deep. The loop after this line closes both with each "]}".
    condition += R"({"op": "==", "key": "a", "value": 1})";
    for (std::size_t i = 0; i < deep_conditions; ++i)
        condition += "]}";
    const std::string text =
        R"({"id": "f", "version": "1", "elements": [{"kind": "if", "id": "i", "condition": )" +
        condition + R"(, "then": []}]})";
    const auto document = read_json_flow(text);
    ASSERT_FALSE(document.has_value());
    // The recursion limit of the JSON reader answers here, not the limit of 64 condition levels
    // that the flow language reports.
    EXPECT_NE(document.error().message().find("recursion limit exceeded"), std::string::npos)
        << document.error().message().substr(0, 300);
}

// ------------------------------------------------------ one line of 20 MB

constexpr std::size_t twenty_mb = 20 * megabyte;

TEST(FlowResourceBounds, ReadsOrRefusesFlowLanguageOfOneTwentyMegabyteLine) {
    // The header line itself, far too long for an id and version.
    const std::string header = "flow " + std::string(twenty_mb, 'i') + " 1 extra";
    // A flow whose one statement line holds a 20 MB text.
    const std::string statement =
        "flow f 1\n  schemaVersion 1\nset a = \"" + std::string(twenty_mb, 's') + "\"\n";
    // A 20 MB line with an unclosed quote.
    const std::string unclosed =
        "flow f 1\n  schemaVersion 1\nset a = \"" + std::string(twenty_mb, 'u') + "\n";

    // The three reads are timed together, and the results are examined only afterwards so that
    // building messages does not count.
    const double start = cpu_seconds();
    const auto read_header = load_flow(header);
    const auto read_statement = load_flow(statement);
    const auto read_unclosed = load_flow(unclosed);
    EXPECT_LT(cpu_seconds() - start, 5.0 * slowdown);

    // Either outcome is accepted for the header line; only a refusal without a message fails.
    if (!read_header) {
        EXPECT_FALSE(read_header.error().message().empty());
    }
    ASSERT_TRUE(read_statement.has_value()) << message_of(read_statement);
    ASSERT_EQ(read_statement->elements.size(), 1u);
    ASSERT_FALSE(read_unclosed.has_value());
    // The missing quote is reported against the value of the set statement, and as InvalidValue
    // rather than as a missing field.
    const auto* invalid = read_unclosed.error().get_if<LoadError::InvalidValue>();
    ASSERT_NE(invalid, nullptr) << message_of(read_unclosed);
    EXPECT_EQ(invalid->field, "value");
}

// A JSON flow of one line: set elements with 1 KiB values.
std::string one_line_json_flow(std::size_t bytes) {
    const std::string value(1000, 'v');
    std::string text = R"({"id":"f","version":"1","elements":[)";
    // Each element takes about 1,050 bytes, so 20 MB holds nearly 20,000 of them, which the test's
    // bound of 19,000 relies on.
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += R"({"kind":"set","id":"s)" + std::to_string(i) + R"(","key":"k","value":")" +
                value + "\"},";
    // Every element from the loop ends with a comma, so one without a comma must follow to keep
    // the list valid JSON.
    text += R"({"kind":"set","id":"last","key":"k","value":1}]})";
    return text;
}

TEST(FlowResourceBounds, ReadsAJsonFlowOfOneTwentyMegabyteLineInLinearTimeAndMemory) {
    const std::string text = one_line_json_flow(twenty_mb);
    expect_memory_within(text.size(), 4, [&] {
        expect_read_within(5.0, text, [](const std::string& flow_text) {
            const auto flow = load_flow(flow_text);
            ASSERT_TRUE(flow.has_value()) << message_of(flow);
            EXPECT_GT(flow->elements.size(), 19'000u);
        });
    });

    // Broken at its very end: the error names the place on the long line.
    std::string broken = text;
    broken.back() = ']';
    const auto refused = load_flow(broken);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(message_of(refused).find("line 1 column"), std::string::npos) << message_of(refused);
}

} // namespace
} // namespace velk
