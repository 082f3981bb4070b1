// The loader fronts: which reader a text goes to, and the format error.

#include "flow_test_support.hpp"
#include "velk/parser/load_flow.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velk {
namespace {

using test::error_text;

// Compared as a whole message, so the reported element 0, the field name 'input' and the German
// wording are all fixed by this test.
const std::string format_error =
    "element 0: invalid value for 'input': Format nicht erkennbar: erwartet 'flow ...' (DSL) "
    "oder '{' (JSON)";

TEST(LoadFlow, TextsOfNeitherFormAreRefusedWithTheFormatError) {
    // The word must be lower-case "flow" followed by a blank: a tab, a line break or the end of
    // the text after it does not count. A byte order mark is not skipped, whichever form follows
    // it. Its literal is split before "flow" because a hex escape takes in every hex digit after
    // it, and 'f' is one; '{' is not, so the last text needs no split.
    for (const std::string& text :
         {std::string(), std::string(" \n\t\r\n"), std::string("flow\tx 1\n  schemaVersion 1\n"),
          std::string("flow\nx 1\n"), std::string("flow"), std::string("Flow x 1\n"),
          std::string("[1, 2]"),
          std::string("\xEF\xBB\xBF"
                      "flow x 1\n  schemaVersion 1\n"),
          std::string("\xEF\xBB\xBF{}")}) {
        const auto result = load_flow(text);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error().message(), format_error) << text;
    }
}

TEST(LoadFlow, FlowLanguageGetsTheWholeTextLeadingWhiteSpaceIncluded) {
    // The line numbers count the two leading line breaks.
    const auto refused = load_flow("\n \u3000\nflow x\n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().message(),
        "element 0: invalid value for 'flow': Zeile 3: 'flow <id> <version>' — Version fehlt");

    // Blank lines and the indentation before the header are accepted here, and the milestone has
    // an id of its own, m, after its title.
    const auto flow =
        load_flow("\n\n  flow x 1\n  schemaVersion 1\nmilestone \"M\" m\nset a = 1\n");
    ASSERT_TRUE(flow) << error_text(flow);
    EXPECT_EQ(flow->id, "x");
    ASSERT_EQ(flow->milestones.size(), 1u);
    // Members are positions in the flow's elements, so the single set statement is member 0.
    EXPECT_EQ(flow->milestones[0].members, (std::vector<std::size_t>{0}));
}

TEST(LoadFlow, ReaderErrorsComeBackUnchanged) {
    // The header is recognised, so the refusal of 'let' must reach the caller as the reader worded
    // it, not replaced by format_error.
    const auto result = load_flow("flow x 1\n  schemaVersion 1\nlet a = 1\n");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "element 2: invalid value for 'kind': 'let' nicht in DSL v1.4; nicht implementiert");
}

TEST(LoadFlow, BraceGoesToTheJsonReader) {
    // Both texts are unfinished JSON, so an InvalidJson error proves which reader got them. The
    // second also shows that white space before the brace is skipped.
    for (const char* text : {"{", "  \n{"}) {
        const auto result = load_flow(text);
        ASSERT_FALSE(result) << text;
        EXPECT_NE(result.error().get_if<LoadError::InvalidJson>(), nullptr) << text;
    }
}

TEST(ParseFlowText, FlowLanguageWithoutMilestones) {
    const auto flow = parse_flow_text(" flow x 1\n  schemaVersion 1\nmilestone \"M\"\nset a = 1\n");
    ASSERT_TRUE(flow) << error_text(flow);
    EXPECT_EQ(flow->id, "x");
    ASSERT_EQ(flow->elements.size(), 1u);
    // The element id is built from the statement kind and the key that is set: "set a" gives
    // "builtin.set.a". The milestone line adds no element.
    EXPECT_EQ(flow->elements[0].id, "builtin.set.a");
}

TEST(ParseFlowText, EverythingElseGoesToTheJsonReader) {
    // No format error of its own: the JSON reader refuses these texts.
    for (const char* text : {"", "Flow x 1", "flow\tx 1", "[1]"}) {
        // Even "[1]", which is well-formed JSON, ends as InvalidJson, because a list is no flow.
        const auto result = parse_flow_text(text);
        ASSERT_FALSE(result) << text;
        EXPECT_NE(result.error().get_if<LoadError::InvalidJson>(), nullptr) << text;
    }
}

} // namespace
} // namespace velk
