// Statements of the flow language (set, await, if/else, for-each, group, the
// refused keywords) and the element modifiers (label, description, when,
// fault), read through parse_dsl.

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

// The outline of the elements of flow_with(body), or the error's display.
std::string read_body(const std::string& body) {
    // Success and failure both become one string, so a test can state either outcome in a single
    // comparison. The prefix "error: " keeps a refusal from being mistaken for an outline.
    const auto flow = parse_dsl(flow_with(body));
    return flow ? outline(flow->elements) : "error: " + flow.error().message();
}

// ------------------------------------------------------------- failures

struct FailureCase {
    // It becomes the last part of the generated test name, so it has to be unique within its suite
    // and consist of letters, digits and underscores.
    const char* name;
    std::string body; // after the fixed head: the first line is line 3, item 2
    std::string display;
    // This repeats the number in the display text but is checked against the error's own index, so
    // text and data cannot drift apart. It is 0 for errors about missing quotes, whichever
    // statement they occur in.
    std::uint64_t index;
};

// Test names in listings instead of the bytes of the case.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// The class adds nothing to the parameter. Both tables below, for statements and for modifiers,
// are run through its one test.
class StatementFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StatementFailure, IsRefusedWithItsText) {
    const FailureCase& c = GetParam();
    const auto result = parse_dsl(flow_with(c.body));
    // A body that is accepted by mistake has no error to read, so the test has to stop here before
    // the next lines ask for one.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message(), c.display);
    EXPECT_EQ(error_index(result.error()), c.index);
}

// It fits errors of the first body statement, which is item 2. Cases that fail further down write
// out their own index.
const std::string iv2 = "element 2: invalid value for ";

// The word is repeated exactly as it stands in the line, including a colon, as in "if:" and
// "else:". A known keyword without its arguments, such as a bare "set", ends in this same refusal
// and not in an error of its own.
std::string not_implemented(const std::string& word) {
    return iv2 + "'kind': '" + word + "' nicht in DSL v1.4; nicht implementiert";
}

// The separators of set need a blank on each side, so "set x =" counts as having none. In the
// white space case the literal is split because b and a are hex digits and would otherwise be
// drawn into the escape before them. An else without a deeper line is not taken by its if and
// fails as a statement of its own, item 4. Modifier lines are left out of the count: with two of
// them, the "let" on the fifth body line is element 4, where it would otherwise be 6.
INSTANTIATE_TEST_SUITE_P(
    Statements, StatementFailure,
    ::testing::Values(
        // Refused and unknown statements name their first word.
        FailureCase{"let", "let x = 1\n", not_implemented("let"), 2},
        FailureCase{"bare_default", "default\n", not_implemented("default"), 2},
        FailureCase{"switch", "switch x\n", not_implemented("switch"), 2},
        FailureCase{"validate", "validate x\n", not_implemented("validate"), 2},
        FailureCase{"math_round", "math-round a -> b\n", not_implemented("math-round"), 2},
        FailureCase{"math_family", "math-foo a\n", not_implemented("math-foo"), 2},
        FailureCase{"string_family", "string-upper a\n", not_implemented("string-upper"), 2},
        FailureCase{"dict_family", "dict-size\n", not_implemented("dict-size"), 2},
        FailureCase{"bare_set", "set\n", not_implemented("set"), 2},
        FailureCase{"bare_await", "await\n", not_implemented("await"), 2},
        FailureCase{"bare_if", "if\n", not_implemented("if"), 2},
        FailureCase{"if_with_colon", "if:\n", not_implemented("if:"), 2},
        FailureCase{"lone_else", "else:\n", not_implemented("else:"), 2},
        FailureCase{"bare_milestone", "milestone\n", not_implemented("milestone"), 2},
        FailureCase{"first_word_ends_at_white_space",
                    "foo\xE3\x80\x80"
                    "bar\n",
                    not_implemented("foo"), 2},
        // set
        FailureCase{"set_without_separator", "set x 1\n",
                    "element 2 (set): missing field '= or +='", 2},
        FailureCase{"set_ending_in_equals", "set x =\n", "element 2 (set): missing field '= or +='",
                    2},
        FailureCase{"set_ref_with_unquoted_label", "set k ref \"file:a\" label\n",
                    "element 2 (set): missing field '= or +='", 2},
        FailureCase{"set_value_invalid", "set x = ja\n", iv2 + "'value': ungültiger Wert: 'ja'", 2},
        // await
        FailureCase{"await_key_only", "await name\n", "element 2 (await): missing field 'request'",
                    2},
        FailureCase{"await_request_not_quoted", "await name Name?\n",
                    iv2 + "'request': Zeile 3: request muss in Anführungszeichen stehen", 2},
        FailureCase{"await_request_not_closed", "await name \"Name?\n",
                    iv2 + "'request': Zeile 3: nicht geschlossenes Anführungszeichen", 2},
        FailureCase{"await_arrow", "await name \"Name?\" text -> person.name \n",
                    iv2 + "'await': Zeile 3: '-> person.name' ist am await nicht zulässig — der "
                          "await-Key ist bereits das Ziel. Die '-> ...'-Angabe streichen.",
                    2},
        FailureCase{"await_type_word", "await name \"Name?\" text\n",
                    iv2 + "'await': Zeile 3: unerwartetes Token nach request: 'text'", 2},
        FailureCase{"await_short_tail", "await name \"Name?\" ab\n",
                    iv2 + "'await': Zeile 3: unerwartetes Token nach request: 'ab'", 2},
        FailureCase{"await_unknown_ref_source", "await f \"Datei?\" ref url\n",
                    iv2 + "'source': Zeile 3: unbekannte ref-Quelle 'url'", 2},
        FailureCase{"await_list_without_name", "await f \"Kunde?\" ref list:\n",
                    iv2 + "'source': Zeile 3: list: braucht einen from-Wert", 2},
        FailureCase{"select_without_brackets", "await c \"Farbe?\" select rot, blau\n",
                    iv2 + "'select': Zeile 3: select erwartet [Opt1, Opt2, …]", 2},
        FailureCase{"multiselect_without_brackets", "await c \"Farben?\" multiselect [rot\n",
                    iv2 + "'multiselect': Zeile 3: multiselect erwartet [Opt1, Opt2, …]", 2},
        FailureCase{"select_without_options", "await c \"Farbe?\" select []\n",
                    iv2 + "'select': Zeile 3: select braucht mindestens eine Option", 2},
        FailureCase{"multiselect_only_commas", "await c \"Farben?\" multiselect [ , ,]\n",
                    iv2 + "'multiselect': Zeile 3: multiselect braucht mindestens eine Option", 2},
        // if/else
        FailureCase{"if_without_colon", "if a == 1\n  set b = 1\n",
                    iv2 + "'if': Zeile 3: 'if <condition>:' erwartet (Doppelpunkt fehlt)", 2},
        FailureCase{"if_condition_invalid", "if ready:\n",
                    iv2 + "'condition': ungültige Condition-Syntax: 'ready'", 2},
        FailureCase{"empty_else_is_left_to_the_enclosing_block",
                    "if a == 1:\n  set b = 1\nelse:\nset c = 2\n",
                    "element 4: invalid value for 'kind': 'else:' nicht in DSL v1.4; nicht "
                    "implementiert",
                    4},
        // for-each
        FailureCase{"for_each_without_colon", "for-each items as item\n",
                    iv2 + "'for-each': Zeile 3: 'for-each <sk> as <ik>:' — Doppelpunkt fehlt", 2},
        FailureCase{"for_each_two_blanks_before_as", "for-each items  as item:\n",
                    iv2 + "'for-each': Zeile 3: 'for-each <sourceKey> as <itemKey>:' erwartet", 2},
        FailureCase{"for_each_without_as", "for-each items item:\n",
                    iv2 + "'for-each': Zeile 3: 'for-each <sourceKey> as <itemKey>:' erwartet", 2},
        // group
        FailureCase{"group_without_colon", "group g1\n  set a = 1\n",
                    iv2 + "'group': Zeile 3: 'group [id] [\"name\"]:' — Doppelpunkt fehlt", 2},
        FailureCase{"group_without_children", "group g1:\nset a = 1\n",
                    iv2 + "'elements': group muss mindestens 1 Element haben", 2},
        FailureCase{"group_name_not_closed", "group g1 \"Kunde:\n  set a = 1\n",
                    "element 0: invalid value for 'string': Zeile 3: '\"Kunde' ist kein gültiger "
                    "String (Anführungszeichen fehlen)",
                    0},
        // Errors inside bodies carry the index of their own statement.
        FailureCase{"error_in_body", "set a = 1\nif a == 1:\n  set b = 2\n  let c = 3\n",
                    "element 5: invalid value for 'kind': 'let' nicht in DSL v1.4; nicht "
                    "implementiert",
                    5},
        FailureCase{"modifier_lines_shift_later_indices",
                    "if a == 1:\n  label \"L\"\n  description \"D\"\n  set b = 2\n  let c = 3\n",
                    "element 4: invalid value for 'kind': 'let' nicht in DSL v1.4; nicht "
                    "implementiert",
                    4}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Modifiers, StatementFailure,
    ::testing::Values(
        FailureCase{"second_label", "set a = 1\n  label \"A\"\n  fault skip\n  label \"B\"\n",
                    iv2 + "'modifier': Zeile 6: doppelter Modifier 'label' — pro Element nur "
                          "einmal zulässig",
                    2},
        FailureCase{"second_description", "set a = 1\n  description \"A\"\n  description \"B\"\n",
                    iv2 + "'modifier': Zeile 5: doppelter Modifier 'description' — pro Element "
                          "nur einmal zulässig",
                    2},
        FailureCase{"second_when", "set a = 1\n  when b == 1\n  when b == 2\n",
                    iv2 + "'modifier': Zeile 5: doppelter Modifier 'when' — pro Element nur "
                          "einmal zulässig",
                    2},
        FailureCase{"strict_still_counts_as_the_fault_line",
                    "set a = 1\n  fault strict\n  fault skip\n",
                    iv2 + "'modifier': Zeile 5: doppelter Modifier 'fault' — pro Element nur "
                          "einmal zulässig",
                    2},
        FailureCase{"fault_word_unknown", "set a = 1\n  fault never\n",
                    iv2 + "'fault': Zeile 4: 'fault strict|skip|retry <n>' erwartet, got 'never'",
                    2},
        FailureCase{"retry_without_count", "set a = 1\n  fault retry \n",
                    iv2 + "'fault': Zeile 4: 'fault strict|skip|retry <n>' erwartet, got 'retry'",
                    2},
        FailureCase{"retry_256", "set a = 1\n  fault retry 256\n",
                    iv2 + "'fault': Zeile 4: 'fault retry <n>' erwartet eine Zahl 0–255, got '256'",
                    2},
        FailureCase{"retry_negative", "set a = 1\n  fault retry -1\n",
                    iv2 + "'fault': Zeile 4: 'fault retry <n>' erwartet eine Zahl 0–255, got '-1'",
                    2},
        FailureCase{"retry_lone_sign", "set a = 1\n  fault retry +\n",
                    iv2 + "'fault': Zeile 4: 'fault retry <n>' erwartet eine Zahl 0–255, got '+'",
                    2},
        FailureCase{"retry_letter", "set a = 1\n  fault retry x\n",
                    iv2 + "'fault': Zeile 4: 'fault retry <n>' erwartet eine Zahl 0–255, got 'x'",
                    2},
        FailureCase{"label_not_quoted", "set a = 1\n  label A\n",
                    "element 0: invalid value for 'string': Zeile 4: 'A' ist kein gültiger "
                    "String (Anführungszeichen fehlen)",
                    0},
        FailureCase{"when_not_a_condition", "set a = 1\n  when ready\n",
                    iv2 + "'condition': ungültige Condition-Syntax: 'ready'", 2},
        FailureCase{"modifier_of_nested_element_names_its_statement",
                    "set a = 1\ngroup g:\n  set b = 2\n    fault retry 300\n",
                    "element 4: invalid value for 'fault': Zeile 6: 'fault retry <n>' erwartet "
                    "eine Zahl 0–255, got '300'",
                    4},
        FailureCase{"compose_dict_mapping_named_when_is_a_modifier",
                    "compose-dict person:\n  when as w\n",
                    iv2 + "'condition': ungültige Condition-Syntax: 'as w'", 2}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ set

TEST(SetStatement, Forms) {
    // The value decides its type: a quoted text with a $name becomes a template, one without stays
    // a string, and a bare $user.name is a reference. For "set e  = 1" the cut takes one blank on
    // each side of the equals sign, so the other one stays in the key and in the id. The last line
    // is cut at " += " before " = " is considered, which makes f = "x the key and 1 the amount to
    // add.
    EXPECT_EQ(read_body("set a = 5\n"
                        "set b += \"x\"\n"
                        "set c = $user.name\n"
                        "set d = \"Hallo $name\"\n"
                        "set e  = 1\n"
                        "set f = \"x += 1\n"),
              "builtin.set.a | set a = Int(5)\n"
              "builtin.set.b | set b += String(\"x\")\n"
              "builtin.set.c | set c = CtxRef(\"user.name\")\n"
              "builtin.set.d | set d = Template(\"Hallo $name\")\n"
              "builtin.set.e  | set e  = Int(1)\n"
              // " += " wins wherever it stands, also inside a quoted text.
              "builtin.set.f = \"x | set f = \"x += Int(1)\n");
    // A complete quoted text suffers the same cut. The part behind " += " is b followed by a lone
    // quote, which is no value, and the error names element 3 because this is the second
    // statement.
    EXPECT_EQ(read_body("set a = 1\nset f = \"a += b\"\n"),
              "error: element 3: invalid value for 'value': ungültiger Wert: 'b\"'");
}

TEST(SetStatement, ReferenceForm) {
    // The label after the address is optional, and spare blanks between the parts are ignored. A
    // reference arises from the ref form alone: a dictionary with a "$ref" key stays an ordinary
    // dictionary.
    EXPECT_EQ(read_body("set doc ref \"file:///a.txt\"\n"
                        "set doc2   ref   \"file:b\"   \"Vertrag\"  \n"
                        "set doc3 = {\"$ref\": \"x\"}\n"),
              "builtin.set.doc | set doc = Ref(VelkRef { uri: \"file:///a.txt\", label: None })\n"
              "builtin.set.doc2 | set doc2 = Ref(VelkRef { uri: \"file:b\", label: "
              "Some(\"Vertrag\") })\n"
              "builtin.set.doc3 | set doc3 = Dict({\"$ref\": String(\"x\")})\n");
}

// ---------------------------------------------------------------- await

TEST(AwaitStatement, AnswerTypes) {
    // Without an answer type the await asks for text. Two words are shorthands: approval becomes a
    // select of Ja and Nein, and document becomes a file reference. Options are separated by
    // commas and empty ones are dropped, as between "x y" and "Gold". A colon splits label and
    // value in "Gold:gold_1", but an option with nothing or with blanks behind its colon, such as
    // "Yes:" or "Ratio: 1.5", stays whole and serves as both. The bracket may follow the word
    // multiselect directly.
    EXPECT_EQ(read_body("await name \"Wie heißt du, $user?\"\n"
                        "await f   \"Datei?\"  ref file\n"
                        "await d \"Ordner?\" ref dir\n"
                        "await k \"Kunde?\" ref list:customers\n"
                        "await ok \"Freigeben?\" approval\n"
                        "await doc \"Dokument?\" document\n"
                        "await s \"Wahl?\" select [Ja, Nein, Later:later]\n"
                        "await m \"Mehr?\" multiselect[Yes:, Ratio: 1.5, a b:x y,, Gold:gold_1]\n"),
              "builtin.await.name | await name \"Wie heißt du, $user?\" text\n"
              "builtin.await.f | await f \"Datei?\" ref file\n"
              "builtin.await.d | await d \"Ordner?\" ref dir\n"
              "builtin.await.k | await k \"Kunde?\" ref list:customers\n"
              "builtin.await.ok | await ok \"Freigeben?\" select [Ja=Ja, Nein=Nein]\n"
              "builtin.await.doc | await doc \"Dokument?\" ref file\n"
              "builtin.await.s | await s \"Wahl?\" select [Ja=Ja, Nein=Nein, Later=later]\n"
              "builtin.await.m | await m \"Mehr?\" multiselect [Yes:=Yes:, Ratio: 1.5=Ratio: 1.5, "
              "a b:x y=a b:x y, Gold=gold_1]\n");
}

// ------------------------------------------------------- if, for-each, group

TEST(BlockStatements, IfElseBodiesAndEmptyBodies) {
    // An if may have an empty body, with or without an else after it. The inner if is such a case,
    // and the else that follows directly is not its own, because it stands at the outer
    // indentation. An else, in contrast, needs at least one deeper line, as the failure cases
    // show.
    EXPECT_EQ(read_body("if a == 1:\n"
                        "  set b = 1\n"
                        "  if c in [1, 2]:\n"
                        "else:\n"
                        "  set b = 2\n"
                        "if x != \"y\":\n"
                        "else:\n"
                        "  set z = 0\n"),
              "if | if key(a) == Int(1)\n"
              "  builtin.set.b | set b = Int(1)\n"
              "  if | if key(c) in Array([Int(1), Int(2)])\n"
              "else\n"
              "  builtin.set.b | set b = Int(2)\n"
              "if | if key(x) != String(\"y\")\n"
              "else\n"
              "  builtin.set.z | set z = Int(0)\n");
}

TEST(BlockStatements, ElseBelongsToTheIfAtItsIndentation) {
    // Both else lines follow a body, so nearness alone would not settle them. The one at indent 2
    // goes to the inner if and the one at indent 0 to the outer.
    EXPECT_EQ(read_body("if a == 1:\n"
                        "  if b == 1:\n"
                        "    set x = 1\n"
                        "  else:\n"
                        "    set x = 2\n"
                        "else:\n"
                        "  set x = 3\n"),
              "if | if key(a) == Int(1)\n"
              "  if | if key(b) == Int(1)\n"
              "    builtin.set.x | set x = Int(1)\n"
              "  else\n"
              "    builtin.set.x | set x = Int(2)\n"
              "else\n"
              "  builtin.set.x | set x = Int(3)\n");
}

TEST(BlockStatements, ForEachHeader) {
    // The header is cut at " as " with a single blank on each side, and what follows up to the
    // colon is kept as it is. The second loop therefore has an item key with a blank before and
    // after the x. Blanks behind the keyword are dropped, as the third loop shows, while a second
    // blank in front of "as" is refused in the failure cases. A loop without a body is allowed.
    EXPECT_EQ(read_body("for-each items as item:\n"
                        "  set seen += $item\n"
                        "for-each a.b as  x :\n"
                        "for-each   list as el:\n"),
              "for-each | for-each items as item\n"
              "  builtin.set.seen | set seen += CtxRef(\"item\")\n"
              "for-each | for-each a.b as  x \n"
              "for-each | for-each list as el\n");
}

TEST(BlockStatements, GroupIdsAndNames) {
    // A group without an id is named after its item index. The head takes items 0 and 1, so the
    // first group is item 2, the one with just a name is item 8, and the innermost is item 13.
    // Without a name the id is shown in its place. A name may also stand without quotes and then
    // keeps its inner blanks. The keyword needs no blank behind it, so "groupx:" is a group with
    // the id x.
    EXPECT_EQ(read_body("group:\n"
                        "  set a = 1\n"
                        "group g1:\n"
                        "  set a = 1\n"
                        "group g2 \"Kunde und Auftrag\":\n"
                        "  set a = 1\n"
                        "group \"Nur Name\":\n"
                        "  set a = 1\n"
                        "group g3 frei  geschrieben:\n"
                        "  set a = 1\n"
                        "groupx:\n"
                        "  group:\n"
                        "    set a = 1\n"),
              "group-2 | group \"group-2\"\n"
              "  builtin.set.a | set a = Int(1)\n"
              "g1 | group \"g1\"\n"
              "  builtin.set.a | set a = Int(1)\n"
              "g2 | group \"Kunde und Auftrag\"\n"
              "  builtin.set.a | set a = Int(1)\n"
              "group-8 | group \"Nur Name\"\n"
              "  builtin.set.a | set a = Int(1)\n"
              "g3 | group \"frei  geschrieben\"\n"
              "  builtin.set.a | set a = Int(1)\n"
              "x | group \"x\"\n"
              "  group-13 | group \"group-13\"\n"
              "    builtin.set.a | set a = Int(1)\n");
}

// As a consequence, adding or removing modifiers on the outer group does not rename the inner one:
// without those two lines it would stand on item 3 and be called group-3 as well.
TEST(BlockStatements, NestedGroupIdCountsItemsWithoutModifierLines) {
    // The inner group stands on item 5; the two modifier lines of the outer
    // group are not counted, so it is item 3 of the list its statement sees.
    EXPECT_EQ(read_body("group outer:\n"
                        "  label \"Außen\"\n"
                        "  fault skip\n"
                        "  group:\n"
                        "    set a = 1\n"),
              "outer | group \"outer\" | label \"Außen\" | fault skip\n"
              "  group-3 | group \"group-3\"\n"
              "    builtin.set.a | set a = Int(1)\n");
}

// ------------------------------------------------------------ modifiers

TEST(Modifiers, AnyOrderGivesTheSameElement) {
    // The outline prints label, when and fault in this fixed order, whatever the order of the
    // lines. The second statement is there to show that reading goes on correctly behind the
    // modifiers and that none of them spills over to it.
    const std::string expected =
        "builtin.set.a | set a = Int(1) | label \"A\" | when key(b) == Int(2) | fault retry 3\n"
        "builtin.set.z | set z = Int(0)\n";
    EXPECT_EQ(read_body("set a = 1\n  fault retry 3\n  when b == 2\n  label \"A\"\nset z = 0\n"),
              expected);
    EXPECT_EQ(read_body("set a = 1\n  label \"A\"\n  fault retry 3\n  when b == 2\nset z = 0\n"),
              expected);
    EXPECT_EQ(read_body("set a = 1\n  when b == 2\n  label \"A\"\n  fault retry 3\nset z = 0\n"),
              expected);
}

TEST(Modifiers, PolicyWordsAndCounts) {
    // Strict leaves no mark in the outline, so it looks the same as a statement without a fault
    // line. The count may have a plus sign, leading zeros and spare blanks in front, so +7 and 007
    // both give 7. The two ends of the range, 0 and 255, are accepted.
    EXPECT_EQ(read_body("set a = 1\n  fault skip\n"
                        "set b = 1\n  fault strict\n"
                        "set c = 1\n  fault retry 255\n"
                        "set d = 1\n  fault retry +7\n"
                        "set e = 1\n  fault retry   007\n"
                        "set f = 1\n  fault retry 0\n"),
              "builtin.set.a | set a = Int(1) | fault skip\n"
              "builtin.set.b | set b = Int(1)\n"
              "builtin.set.c | set c = Int(1) | fault retry 255\n"
              "builtin.set.d | set d = Int(1) | fault retry 7\n"
              "builtin.set.e | set e = Int(1) | fault retry 7\n"
              "builtin.set.f | set f = Int(1) | fault retry 0\n");
}

TEST(Modifiers, DescriptionAndLabelReplaceTheStatementsValues) {
    // Just the outermost quotes are taken off, so quotes inside the text need no escaping and stay
    // in it. An empty label is still a label and is printed, unlike one that is missing. The name
    // from the group's header is kept beside the label and not overwritten by it.
    EXPECT_EQ(read_body("group g \"Titel\":\n"
                        "  description \"Beschreibung mit \"Zitat\"\"\n"
                        "  label \"\"\n"
                        "  set a = 1\n"),
              "g | group \"Titel\" | label \"\" | description \"Beschreibung mit \"Zitat\"\"\n"
              "  builtin.set.a | set a = Int(1)\n");
}

TEST(Modifiers, LinesThatAreNotModifiers) {
    // "label" alone lacks its blank; a line four deeper is no modifier; lines
    // after the first body line belong to the body.
    EXPECT_EQ(read_body("group g:\n  label\n"),
              "error: element 3: invalid value for 'kind': 'label' nicht in DSL v1.4; nicht "
              "implementiert");
    // A simple statement has no body that could own a line four deeper, so the line is refused for
    // its indentation and not skipped.
    EXPECT_EQ(read_body("set a = 1\n    label \"A\"\n"),
              "error: element 1: invalid value for 'indentation': unerwartete Einrückung auf "
              "Zeile 4");
    // The label stands at the right depth for the if, but a body line has already come before it.
    // It is read as the next statement of the body, item 4, and fails there as an unknown word.
    EXPECT_EQ(read_body("if a == 1:\n  set b = 1\n  label \"A\"\n"),
              "error: element 4: invalid value for 'kind': 'label' nicht in DSL v1.4; nicht "
              "implementiert");
}

TEST(Modifiers, OnABlockStatementStandBeforeItsBody) {
    // Modifiers of a block and its body share the same indentation, so just the order tells them
    // apart: the first line that is no modifier opens the body. The label is two deeper than "set
    // c" and therefore belongs to that statement and not to the if.
    EXPECT_EQ(read_body("if a == 1:\n"
                        "  when b == 2\n"
                        "  fault skip\n"
                        "  set c = 1\n"
                        "    label \"C\"\n"
                        "set d = 1\n"),
              "if | if key(a) == Int(1) | when key(b) == Int(2) | fault skip\n"
              "  builtin.set.c | set c = Int(1) | label \"C\"\n"
              "builtin.set.d | set d = Int(1)\n");
}

} // namespace
} // namespace velk
