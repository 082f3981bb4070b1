// The flow-language reader above the statements: lines, comments,
// indentation, the file head, milestones, the exit block and block nesting.

#include "flow_test_support.hpp"
#include "velk/parser/dsl_parser.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velk {
namespace {

using test::error_index;
using test::error_text;
using test::flow_with;
using test::outline;

// ------------------------------------------------------------- failures

// `levels` nested blocks: a top-level if and `levels` - 1 ifs inside, the
// innermost body holding `innermost` (or nothing when empty).
std::string nested_ifs(std::size_t levels, const std::string& innermost) {
    std::string text = flow_with("");
    // Level n is indented by 2 * n blanks, so each if sits in the body of the one before it: no
    // blanks, then 2, then 4. The steps must be exactly 2, since a deeper jump is refused as
    // unexpected indentation.
    for (std::size_t level = 0; level < levels; ++level)
        text += std::string(2 * level, ' ') + "if a == 1:\n";
    // Without an innermost statement the text ends at the header of the last if, which leaves that
    // if with no body at all.
    if (!innermost.empty())
        text += std::string(2 * levels, ' ') + innermost + "\n";
    return text;
}

// One refused input together with the error it must give. The message and the index are held apart
// because they are checked apart: the text in display already contains the index after "element",
// while index is compared with what error_index takes from the error itself.
struct FailureCase {
    // Also becomes the last part of the test's name, so it must be unique in the list and made of
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::string text;
    // The whole message, compared for equality. A change of wording, quotes or line number in the
    // reader breaks the case.
    std::string display;
    // What it counts depends on the error: the physical line for tabs, the finished top-level
    // elements for an unexpected indentation after elements, the item for nesting. Cases from the
    // head, entry, milestone and exit groups expect 0.
    std::uint64_t index;
};

// Test names in listings instead of the bytes of the case.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// Has no set-up or shared state; it ties the parameter type to the test below, so cases can be
// added or reordered freely.
class StructureFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StructureFailure, IsRefusedWithItsText) {
    const FailureCase& c = GetParam();
    const auto result = parse_dsl(c.text);
    // Must be fatal: the lines after it read error(), which exists when parsing has failed.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message(), c.display);
    EXPECT_EQ(error_index(result.error()), c.index);
}

// Start of the messages reported at index 0. A case that uses it must also give 0 as its index, or
// its two expectations contradict each other.
const std::string iv = "element 0: invalid value for ";

INSTANTIATE_TEST_SUITE_P(
    Reader, StructureFailure,
    ::testing::Values(
        // Tabs: anywhere in any line, before anything else is read.
        FailureCase{"tab_in_indentation", flow_with("set a = 1\n\tset b = 2\n"),
                    "element 4: invalid value for 'indentation': Zeile 4, Position 0: "
                    "Tab-Einrückung nicht erlaubt (nur Leerzeichen)",
                    4},
        FailureCase{"tab_in_comment", flow_with("set a = 1 # a\tb\n"),
                    "element 3: invalid value for 'indentation': Zeile 3, Position 13: "
                    "Tab-Einrückung nicht erlaubt (nur Leerzeichen)",
                    3},
        FailureCase{"tab_in_quoted_text", flow_with("set a = \"x\ty\"\n"),
                    "element 3: invalid value for 'indentation': Zeile 3, Position 10: "
                    "Tab-Einrückung nicht erlaubt (nur Leerzeichen)",
                    3},
        FailureCase{"tab_on_last_line_wins", "flow demo\nno schema\n  x\t\n",
                    "element 3: invalid value for 'indentation': Zeile 3, Position 3: "
                    "Tab-Einrückung nicht erlaubt (nur Leerzeichen)",
                    3},
        // Empty input.
        FailureCase{"empty_text", "", iv + "'input': leere DSL-Eingabe", 0},
        FailureCase{"only_blank_and_comment_lines", "  \n# note\n// note\n\n",
                    iv + "'input': leere DSL-Eingabe", 0},
        // Header.
        FailureCase{"header_after_comment_lines", "# a\n// b\nFlow demo 1\n",
                    iv + "'flow': Zeile 3: 'flow <id> <version>' erwartet, gefunden: 'Flow demo 1'",
                    0},
        FailureCase{"byte_order_mark_is_no_white_space",
                    "\xEF\xBB\xBF"
                    "flow demo 1\n",
                    iv + "'flow': Zeile 1: 'flow <id> <version>' erwartet, gefunden: "
                         "'\xEF\xBB\xBF"
                         "flow demo 1'",
                    0},
        FailureCase{"header_without_version", "flow demo\n  schemaVersion 1\n",
                    iv + "'flow': Zeile 1: 'flow <id> <version>' — Version fehlt", 0},
        // Description and schema version.
        FailureCase{"description_not_quoted", "flow d 1\n  description: Hallo\n  schemaVersion 1\n",
                    iv + "'string': Zeile 2: 'Hallo' ist kein gültiger String "
                         "(Anführungszeichen fehlen)",
                    0},
        FailureCase{"text_ends_after_header", "flow d 1\n",
                    iv + "'schemaVersion': 'schemaVersion 1' erwartet (Zeile 0)", 0},
        FailureCase{"schema_version_2", "flow d 1\n\nschemaVersion 2\n",
                    iv + "'schemaVersion': 'schemaVersion 1' erwartet (Zeile 3)", 0},
        FailureCase{"schema_version_two_blanks", "flow d 1\n  schemaVersion  1\n",
                    iv + "'schemaVersion': 'schemaVersion 1' erwartet (Zeile 2)", 0},
        FailureCase{"short_line_at_indent_2", "flow d 1\n  schema\n  schemaVersion 1\n",
                    iv + "'schemaVersion': 'schemaVersion 1' erwartet (Zeile 2)", 0},
        FailureCase{"description_after_schema_version", flow_with("  description: \"late\"\n"),
                    iv + "'indentation': unerwartete Einrückung auf Zeile 3", 0},
        // Entry block.
        FailureCase{"entry_line_without_separator", flow_with("entry\n  a: 1\n"),
                    iv + "'entry': Zeile 4: 'key = value' im entry-Block erwartet", 0},
        FailureCase{"entry_value_invalid", flow_with("entry\n  a = ja\n"),
                    iv + "'value': ungültiger Wert: 'ja'", 0},
        FailureCase{"entry_value_context_reference", flow_with("entry\n  a = 1\n  b = $a\n"),
                    iv + "'entry': Zeile 5: $key-Referenzen im entry-Block nicht erlaubt", 0},
        FailureCase{"entry_value_template", flow_with("entry\n  b = \"Hallo $name\"\n"),
                    iv + "'entry': Zeile 4: $key-Referenzen im entry-Block nicht erlaubt", 0},
        // Element section.
        FailureCase{"indented_item_after_element", flow_with("set a = 1\n    set b = 2\n"),
                    "element 1: invalid value for 'indentation': unerwartete Einrückung auf "
                    "Zeile 4",
                    1},
        FailureCase{"deeper_line_ends_if_body",
                    flow_with("set z = 0\nif a == 1:\n  set b = 2\n    set c = 3\n"),
                    "element 2: invalid value for 'indentation': unerwartete Einrückung auf "
                    "Zeile 6",
                    2},
        FailureCase{"milestone_title_not_quoted", flow_with("milestone Start\n"),
                    iv + "'milestone': Zeile 3: Milestone-Titel muss in Anführungszeichen stehen",
                    0},
        FailureCase{"milestone_title_not_closed", flow_with("milestone \"Start s1\n"),
                    iv + "'milestone': Zeile 3: nicht geschlossenes Anführungszeichen im "
                         "Milestone-Titel",
                    0},
        // Exit block.
        FailureCase{"milestone_after_exit", flow_with("exit\n  a\nmilestone \"M\"\n"),
                    iv + "'exit': Zeile 5: keine Elemente nach exit-Block erlaubt", 0},
        FailureCase{"deeper_line_in_exit", flow_with("exit\n    a\n"),
                    iv + "'exit': Zeile 4: keine Elemente nach exit-Block erlaubt", 0},
        FailureCase{"exit_assignment", flow_with("exit\n  a = b\n"),
                    iv + "'exit': Zeile 4: exit-Zuweisung (c) noch nicht implementiert", 0},
        // Nesting: the 65th if is item 66 on line 67, its body item 67 on line 68.
        FailureCase{"block_deeper_than_64", nested_ifs(65, "set deep = 1"),
                    "element 67: invalid value for 'nesting': Zeile 68: Verschachtelungstiefe > "
                    "64 — Flow abgelehnt",
                    67}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ lines

TEST(DslLines, CommentsAreCutOutsideQuotesOnly) {
    // Covers both comment marks outside and inside quotes. "3#note" shows that no blank is needed
    // before the mark, and the address shows that "//" inside quotes stays part of the value.
    const auto flow = parse_dsl(flow_with("set a = \"x # y // z\" # note\n"
                                          "set b = [1, 2] // note\n"
                                          "set c = 3#note\n"
                                          "set u = \"http://host/p\"\n"));
    ASSERT_TRUE(flow) << error_text(flow);
    EXPECT_EQ(outline(flow->elements), "builtin.set.a | set a = String(\"x # y // z\")\n"
                                       "builtin.set.b | set b = Array([Int(1), Int(2)])\n"
                                       "builtin.set.c | set c = Int(3)\n"
                                       "builtin.set.u | set u = String(\"http://host/p\")\n");
}

// The C++ literal stands for the text set a = "x\" # y". The quote after the backslash closes the
// string, which puts "#" outside the quotes.
TEST(DslLines, BackslashDoesNotProtectAQuote) {
    // The second quote ends the quoted part, so the line is cut at "#".
    const auto flow = parse_dsl(flow_with("set a = \"x\\\" # y\"\n"));
    ASSERT_TRUE(flow) << error_text(flow);
    // What is left after the cut is "x\" with a single backslash; the outline shows two for it,
    // and the C++ literal doubles them once more.
    EXPECT_EQ(outline(flow->elements), "builtin.set.a | set a = String(\"x\\\\\")\n");
}

TEST(DslLines, CarriageReturnsBeforeLineFeedsAreDropped) {
    // The third line holds nothing but a carriage return and must pass as blank. The last line
    // ends in a carriage return with no line feed after it, and its label must still be read as
    // "A".
    const auto flow =
        parse_dsl("flow d 1\r\n  schemaVersion 1\r\n\r\nset a = 1\r\n  label \"A\"\r");
    ASSERT_TRUE(flow) << error_text(flow);
    EXPECT_EQ(outline(flow->elements), "builtin.set.a | set a = Int(1) | label \"A\"\n");
}

TEST(DslLines, LineNumbersCountBlankAndCommentLines) {
    const auto flow = parse_dsl("\n# c\nflow d 1\n\n  // c\n  schemaVersion 1\n\nlet x = 1\n");
    // The index stays 2 although five lines of other kinds surround the items, because blank and
    // comment lines are not items. This message carries no line number.
    ASSERT_FALSE(flow);
    // Items: header 0, schema version 1, statement 2 on physical line 8.
    EXPECT_EQ(flow.error().message(),
              "element 2: invalid value for 'kind': 'let' nicht in DSL v1.4; nicht implementiert");
    // With the colon present the header is accepted as an if, and the condition "x" is what fails.
    const auto later = parse_dsl("\n# c\nflow d 1\n\n  schemaVersion 1\n\nif x:\n");
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().message(),
              "element 2: invalid value for 'condition': ungültige Condition-Syntax: 'x'");
    const auto numbered = parse_dsl("\n# c\nflow d 1\n\n  schemaVersion 1\n\nif x\n");
    ASSERT_FALSE(numbered);
    EXPECT_EQ(numbered.error().message(),
              "element 2: invalid value for 'if': Zeile 7: 'if <condition>:' erwartet "
              "(Doppelpunkt fehlt)");
}

TEST(DslLines, UnicodeWhiteSpaceIndentsByItsBytes) {
    // U+3000 is three bytes of white space: indent 3 is neither 0 nor 2.
    const auto flow = parse_dsl(flow_with("set a = 1\n\xE3\x80\x80set b = 2\n"));
    ASSERT_FALSE(flow);
    EXPECT_EQ(flow.error().message(),
              "element 1: invalid value for 'indentation': unerwartete Einrückung auf Zeile 4");
}

// ------------------------------------------------------------ head

TEST(DslHead, HeaderIdAndVersion) {
    // A header line and the two parts it must be split into.
    struct Case {
        std::string header;
        std::string id;
        std::string version;
    };
    // The id ends at the first blank, and the rest, trimmed, is the version. "flow demo 1 beta"
    // thus gives "demo" and "1 beta", so a version may contain blanks. Blanks before "flow" and at
    // the end of the line do not matter.
    for (const Case& c :
         {Case{"flow demo 1.0", "demo", "1.0"}, Case{"flow demo 1 beta", "demo", "1 beta"},
          Case{"flow demo    2", "demo", "2"}, Case{"    flow x.y 0.1.0   ", "x.y", "0.1.0"}}) {
        // The schema version line is needed for success, since a header alone is refused.
        const auto flow = parse_dsl(c.header + "\n  schemaVersion 1\n");
        ASSERT_TRUE(flow) << c.header << ": " << error_text(flow);
        EXPECT_EQ(flow->id, c.id) << c.header;
        EXPECT_EQ(flow->version, c.version) << c.header;
    }
}

TEST(DslHead, DescriptionLaterLineWinsAndIsOptional) {
    // Two description lines are no error; the second replaces the first. The extra blanks before
    // and after the quoted text are not part of the value.
    const auto two = parse_dsl("flow d 1\n  description: \"first\"\n  description:   \"second\" \n"
                               "  schemaVersion 1\n");
    ASSERT_TRUE(two) << error_text(two);
    EXPECT_EQ(two->description, "second");
    const auto none = parse_dsl("flow d 1\n  schemaVersion 1\n");
    ASSERT_TRUE(none) << error_text(none);
    // A missing description is left unset, which callers can tell apart from an empty text.
    EXPECT_FALSE(none->description.has_value());
}

TEST(DslHead, SchemaVersionAtAnyIndentation) {
    // Indentations 0 and 4 are accepted besides the usual 2. The freedom ends there: two blanks
    // inside the line itself are refused in the failure list.
    for (const char* text : {"flow d 1\nschemaVersion 1\n", "flow d 1\n    schemaVersion 1\n"}) {
        const auto flow = parse_dsl(text);
        EXPECT_TRUE(flow) << text << ": " << error_text(flow);
    }
}

TEST(DslHead, EntryBlock) {
    const auto flow = parse_dsl(flow_with("entry\n"
                                          "  n = 5\n"
                                          "  name = \"Ada\"\n"
                                          "  n = [1, {\"a\": null}]\n"
                                          "set x = 1\n"));
    ASSERT_TRUE(flow) << error_text(flow);
    // Entries are a list of pairs in source order, not a map: "n" is given twice and both pairs
    // are kept, which makes three. Code that looks up a key has to decide which one counts.
    ASSERT_EQ(flow->entry.size(), 3u);
    EXPECT_EQ(flow->entry[0].first, "n");
    EXPECT_EQ(diagnostic_text(flow->entry[0].second), "Int(5)");
    EXPECT_EQ(flow->entry[1].first, "name");
    EXPECT_EQ(diagnostic_text(flow->entry[1].second), "String(\"Ada\")");
    EXPECT_EQ(flow->entry[2].first, "n");
    EXPECT_EQ(diagnostic_text(flow->entry[2].second), "Array([Int(1), Dict({\"a\": Null})])");
    EXPECT_EQ(outline(flow->elements), "builtin.set.x | set x = Int(1)\n");

    // A block without lines is valid. The set at indentation 0 ends it and is read as an ordinary
    // element.
    const auto empty = parse_dsl(flow_with("entry\nset x = 1\n"));
    ASSERT_TRUE(empty) << error_text(empty);
    EXPECT_TRUE(empty->entry.empty());
    EXPECT_EQ(empty->elements.size(), 1u);
}

// ------------------------------------------------ milestones and exit

TEST(DslSections, MilestonesLooseAndMembers) {
    const auto flow = parse_dsl(flow_with("set a = 1\n"
                                          "milestone \"Erster\"\n"
                                          "set b = 2\n"
                                          "set c = 3\n"
                                          "milestone \"Leer\" s1\n"
                                          "milestone   \"Dritter\":\n"
                                          "set d = 4\n"
                                          "milestone \"Vierter\"   id with blanks\n"));
    ASSERT_TRUE(flow) << error_text(flow);
    // Elements live in one flat list, and loose and members hold positions in it. Here a, b, c and
    // d are 0 to 3; a stands before the first milestone and is therefore loose.
    EXPECT_EQ(flow->loose, (std::vector<std::size_t>{0}));
    ASSERT_EQ(flow->milestones.size(), 4u);
    // The id is whatever follows the closing quote, trimmed, blanks included. A colon there is no
    // separator, so the third milestone gets ":" as its id.
    const std::vector<std::pair<std::string, std::string>> ids_titles{
        {"milestone-0", "Erster"}, {"s1", "Leer"}, {":", "Dritter"}, {"id with blanks", "Vierter"}};
    // A milestone owns the elements up to the next milestone line. "Leer" is followed directly by
    // another one and "Vierter" by the end of the text, so both stay empty.
    const std::vector<std::vector<std::size_t>> members{{1, 2}, {}, {3}, {}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(flow->milestones[i].id, ids_titles[i].first);
        EXPECT_EQ(flow->milestones[i].title, ids_titles[i].second);
        EXPECT_EQ(flow->milestones[i].members, members[i]);
        EXPECT_FALSE(flow->milestones[i].description.has_value());
    }
}

TEST(DslSections, MilestoneWithoutIdIsNamedByItsPosition) {
    const auto flow =
        parse_dsl(flow_with("milestone \"A\" a\nmilestone \"B\" b\nmilestone \"C\"\n"));
    ASSERT_TRUE(flow) << error_text(flow);
    ASSERT_EQ(flow->milestones.size(), 3u);
    // The number is the position among all milestones, counted from 0, not among those without an
    // id: "C" is the first unnamed one but the third overall.
    EXPECT_EQ(flow->milestones[2].id, "milestone-2");
}

TEST(DslSections, ExitBlock) {
    // A whole trimmed line becomes one name. "a=b" without blanks is taken as a name, whereas "a =
    // b" is refused as an assignment in the failure list.
    const auto flow = parse_dsl(flow_with("set a = 1\nexit\n  result\n  a=b\n  x.y   \n"));
    ASSERT_TRUE(flow) << error_text(flow);
    ASSERT_EQ(flow->exit.size(), 3u);
    EXPECT_EQ(flow->exit[0].first, "result");
    EXPECT_EQ(flow->exit[1].first, "a=b");
    EXPECT_EQ(flow->exit[2].first, "x.y");
    for (const auto& entry : flow->exit)
        EXPECT_FALSE(entry.second.has_value());

    // The exit line also closes the open milestone, which keeps element 0, and an exit block
    // without lines yields an empty list.
    const auto empty = parse_dsl(flow_with("milestone \"M\"\nset a = 1\nexit\n"));
    ASSERT_TRUE(empty) << error_text(empty);
    EXPECT_TRUE(empty->exit.empty());
    ASSERT_EQ(empty->milestones.size(), 1u);
    EXPECT_EQ(empty->milestones[0].members, (std::vector<std::size_t>{0}));
}

// ------------------------------------------------------------ nesting

std::size_t nesting_depth(const Element& element) {
    // Counts ifs along the first statement of each then-branch, so an if whose body holds an if
    // whose body holds a set gives 2. Ifs further down in a body are not seen, which suits
    // nested_ifs with its single statement per body.
    std::size_t depth = 0;
    const Element* current = &element;
    // get_if yields null for any other kind of element, which ends the walk at the innermost
    // statement.
    while (const auto* branch = std::get_if<kind::If>(&current->kind)) {
        ++depth;
        // An if with a missing or empty branch has already been counted; the check keeps front()
        // from being called on nothing.
        if (!branch->then_branch || branch->then_branch->empty())
            break;
        current = &branch->then_branch->front();
    }
    return depth;
}

TEST(DslNesting, SixtyFourLevelsAreRead) {
    // The deepest nesting allowed: the statement inside the 64th if is still read. Together with
    // the next test it pins the limit from both sides.
    const auto flow = parse_dsl(nested_ifs(64, "set deep = 1"));
    ASSERT_TRUE(flow) << error_text(flow);
    ASSERT_EQ(flow->elements.size(), 1u);
    EXPECT_EQ(nesting_depth(flow->elements[0]), 64u);
}

TEST(DslNesting, SixtyFifthLevelIsRefusedEvenWhenEmpty) {
    // The 65th if is item 66 on line 67; its empty body would begin at item 67.
    const auto empty = parse_dsl(nested_ifs(65, ""));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "element 67: invalid value for 'nesting': Zeile 0: "
                                       "Verschachtelungstiefe > 64 — Flow abgelehnt");
}

TEST(DslNesting, DeepIfChainIsRefusedWithoutRecursingThroughIt) {
    // Every level costs two more bytes of indentation, so the text grows with
    // the square of the depth; 3,000 levels (9 MB) stand for any depth.
    const auto flow = parse_dsl(nested_ifs(3000, "set deep = 1"));
    ASSERT_FALSE(flow);
    // The same index as with 65 levels, which shows that reading stops at the limit however many
    // levels follow.
    EXPECT_EQ(error_index(flow.error()), 67u);
}

TEST(DslNesting, ModifierLinesOfEnclosingElementsShiftTheIndex) {
    // The nesting error names the item index in the list as its statement
    // sees it: two modifier lines of each of the 65 ifs are not counted.
    std::string text = flow_with("");
    for (std::size_t level = 0; level < 65; ++level) {
        const std::string indent(2 * level, ' ');
        text += indent + "if a == 1:\n" + indent + "  label \"L\"\n" + indent + "  fault skip\n";
    }
    // 130 blanks are 2 * 65, the body indentation of the 65th if.
    text += std::string(130, ' ') + "set deep = 1\n";
    const auto flow = parse_dsl(text);
    ASSERT_FALSE(flow);
    // The set is item 2 + 3 * 65 = 197 of the text; less the 2 * 65 = 130 modifier lines that
    // leaves 67, as without modifiers. The line number is not shifted and still names the physical
    // line.
    EXPECT_EQ(flow.error().message(), "element 67: invalid value for 'nesting': Zeile 198: "
                                      "Verschachtelungstiefe > 64 — Flow abgelehnt");
}

} // namespace
} // namespace velk
