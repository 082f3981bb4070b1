// The JSON flow document: its top level, the milestone markers, the two
// entries (with and without milestones) and a JSON form of the demo flow.

#include "flow_test_support.hpp"
#include "json_flow_test_support.hpp"
#include "velk/core/engine.hpp"
#include "velk/parser/json_flow.hpp"
#include "velk/parser/load_flow.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velk {
namespace {

using test::error_text;
using test::json_flow_with;
using test::read_test_file;

// Feeds JSON flow texts to the reading entries and compares either the error text or the document
// that results. One table of texts goes through read_json_flow, parse_flow_text and, where the
// text opens with a brace, load_flow, so the entries must agree. Further tests follow no-op
// markers: read_json_flow and load_flow turn them into milestones that point at elements by index,
// while the reading for running drops them. The last tests load the demo flow from test files and
// run its elements in order, handing the context from one to the next, to compare the JSON and
// flow language forms by result.
struct Case {
    const char* name;
    std::string text;
    std::string display;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Case. With it a failing row is shown by its name instead of by the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// ------------------------------------------------------------- failures

class DocumentFailure : public ::testing::TestWithParam<Case> {};

// Both entries refuse a document the same way (markers aside).
TEST_P(DocumentFailure, IsRefusedWithItsText) {
    const Case& c = GetParam();
    // A text that reads without failure gives "<no error>", which lets an accepted text such as
    // nesting_at_the_limit sit in the same table as the refused ones.
    EXPECT_EQ(error_text(read_json_flow(c.text)), c.display);
    // The load front hands only texts that begin with "{" to the reader.
    if (c.text.starts_with('{')) {
        // The rows "5" and the two array documents do not get here; they are checked through the
        // direct readers alone.
        EXPECT_EQ(error_text(load_flow(c.text)), c.display);
    }
}

// Reading for running must give the same texts and positions as reading with milestones, except
// where the error is about a marker, because markers are not checked there.
TEST_P(DocumentFailure, IsRefusedForRunningAlike) {
    const Case& c = GetParam();
    // The filter looks at the expected text, not at the input. Row item_without_kind contains a
    // marker too, but its error names element 2 (unknown), so it is still compared here.
    if (c.display.find("(no-op)") == std::string::npos) {
        EXPECT_EQ(error_text(parse_flow_text(c.text)), c.display);
    }
}

// Builds arrays nested to the given depth with an empty one innermost: deep_value(3) gives
// "[[[]]]". The depth counts this value alone, so callers must add the levels of the document
// around it.
std::string deep_value(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// A valid element without an "id". Tests that look at its id therefore see the generated one, made
// from the kind and the position in the list, such as "set-2".
const std::string set_a = R"({"kind": "set", "key": "a", "value": 1})";

// Positions count from 1 and belong to the place where reading stopped: missing_id is noticed at
// the closing brace, the 32nd character, and id_twice at the end of the second key, column 16. The
// nesting rows add three levels of document, list and element to deep_value, so 124 gives 127
// levels and passes, while 125 gives 128 and fails at the last opening bracket, 78 + 125 = 203.
// The last argument turns the row name into the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentFailure,
    ::testing::Values(
        // The top level, in the reader's words and positions.
        Case{"missing_id", R"({"version": "1", "elements": []})",
             "invalid JSON: missing field `id` at line 1 column 32"},
        Case{"missing_version", R"({"id": "f", "elements": []})",
             "invalid JSON: missing field `version` at line 1 column 27"},
        Case{"missing_elements", R"({"id": "f", "version": "1"})",
             "invalid JSON: missing field `elements` at line 1 column 27"},
        Case{"missing_id_reported_before_elements", R"({"version": "1"})",
             "invalid JSON: missing field `id` at line 1 column 16"},
        Case{"missing_reported_after_the_whole_object",
             "{\"elements\": [],\n \"x\": {\"deep\": [1, 2]}\n}",
             "invalid JSON: missing field `id` at line 3 column 1"},
        Case{"elements_and_steps", R"({"id": "f", "version": "1", "elements": [], "steps": []})",
             "invalid JSON: duplicate field `elements` at line 1 column 51"},
        Case{"steps_and_elements", R"({"id": "f", "version": "1", "steps": [], "elements": []})",
             "invalid JSON: duplicate field `elements` at line 1 column 51"},
        Case{"id_twice", R"({"id": "f", "id": "g", "version": "1", "elements": []})",
             "invalid JSON: duplicate field `id` at line 1 column 16"},
        Case{"description_twice",
             R"({"id": "f", "version": "1", "description": null, "description": "d",)"
             R"( "elements": []})",
             "invalid JSON: duplicate field `description` at line 1 column 62"},
        Case{"numeric_id", R"({"id": 5, "version": "1", "elements": []})",
             "invalid JSON: invalid type: integer `5`, expected a string at line 1 column 8"},
        Case{"numeric_description",
             R"({"id": "f", "version": "1", "description": 2, "elements": []})",
             "invalid JSON: invalid type: integer `2`, expected a string at line 1 column 44"},
        Case{"elements_object", R"({"id": "f", "version": "1", "elements": {}})",
             "invalid JSON: invalid type: map, expected a sequence at line 1 column 41"},
        Case{"number_document", "5",
             "invalid JSON: invalid type: integer `5`, expected struct RawFlow at line 1 column 1"},
        Case{"short_array_document", R"(["f", "1", null])",
             "invalid JSON: invalid length 3, expected struct RawFlow with 4 elements at line 1 "
             "column 16"},
        Case{"long_array_document", R"(["f", "1", null, [], 5])",
             "invalid JSON: trailing characters at line 1 column 22"},
        Case{"second_document", json_flow_with("") + " {}",
             "invalid JSON: trailing characters at line 1 column 45"},
        Case{"trailing_word", json_flow_with("") + "\nx",
             "invalid JSON: trailing characters at line 2 column 1"},
        Case{"nesting_at_the_limit",
             json_flow_with(R"({"kind": "set", "key": "a", "value": )" + deep_value(124) + "}"),
             "<no error>"},
        Case{"nesting_beyond_the_limit",
             json_flow_with(R"({"kind": "set", "key": "a", "value": )" + deep_value(125) + "}"),
             "invalid JSON: recursion limit exceeded at line 1 column 203"},
        Case{"lone_brace", "{", "invalid JSON: EOF while parsing an object at line 1 column 1"},
        // The whole text is read before any element.
        Case{"syntax_error_after_a_bad_element",
             R"({"id": "f", "version": "1", "elements": [{"kind": "loop"}]  ,})",
             "invalid JSON: trailing comma at line 1 column 62"},
        Case{"nesting_beyond_the_limit_after_a_bad_element",
             json_flow_with(R"({"kind": "loop"}, {"kind": "set", "key": "a", "value": )" +
                            deep_value(125) + "}"),
             "invalid JSON: recursion limit exceeded at line 1 column 221"},
        Case{"type_error_after_a_bad_element",
             R"({"id": "f", "elements": [{"kind": "loop"}], "version": 1})",
             "invalid JSON: invalid type: integer `1`, expected a string at line 1 column 56"},
        // Items: kind first, markers counted in the index.
        Case{"item_without_kind",
             json_flow_with(set_a + R"(, {"kind": "no-op", "title": "M"}, {})"),
             "element 2 (unknown): missing field 'kind'"},
        Case{"marker_without_title", json_flow_with(set_a + R"(, {"kind": "no-op", "id": "m"})"),
             "element 1 (no-op): missing field 'title'"},
        Case{"marker_with_numeric_title", json_flow_with(R"({"kind": "no-op", "title": 1})"),
             "element 0 (no-op): missing field 'title'"},
        Case{"element_after_markers",
             json_flow_with(R"({"kind": "no-op", "title": "A"}, {"kind": "no-op", "title": "B"},)" +
                            set_a + R"(, {"kind": "set", "value": 1})"),
             "element 3 (set): missing field 'key'"},
        Case{"first_error_wins", json_flow_with(R"({"kind": "x"}, {"kind": "y"})"),
             "element 0: unknown kind 'x'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts that are not the flow language go to the JSON reader when read for
// running; there is no format error.
TEST(ParseFlowText, ReadsNonFlowLanguageAsJson) {
    // In JSON a leading "f" can only start the word false, so the text breaks at its second
    // character, "l", which is column 2.
    EXPECT_EQ(error_text(parse_flow_text("flow\tdemo 1\n")),
              "invalid JSON: expected ident at line 1 column 2");
    EXPECT_EQ(error_text(parse_flow_text("")),
              "invalid JSON: EOF while parsing a value at line 1 column 0");
    // Space, line break and tab before the brace are skipped, so a document may start with blank
    // lines.
    const auto flow = parse_flow_text(" \n\t" + json_flow_with(set_a));
    // ASSERT ends the test here on failure. With EXPECT the test would go on and dereference a
    // result that holds no flow.
    ASSERT_TRUE(flow) << error_text(flow);
    EXPECT_EQ(flow->elements.size(), 1u);
}

// ------------------------------------------------------------ milestones

// [A, marker M1, B, C, marker M2, D]
const std::string sectioned = json_flow_with(
    R"({"kind": "set", "id": "A", "key": "a", "value": 1},
       {"kind": "no-op", "id": "m1", "title": "Erster", "description": "Beginn", "x": 3},
       {"kind": "set", "id": "B", "key": "b", "value": 2},
       {"kind": "set", "id": "C", "key": "c", "value": 3},
       {"kind": "no-op", "title": "Zweiter", "description": 7},
       {"kind": "set", "key": "d", "value": 4})");

// Two ways of counting meet in this test. Generated ids use the position in the written list,
// markers included, while loose and members hold indices into elements, from which the markers
// have been taken out.
TEST(Milestones, CutTheTopLevelIntoSections) {
    const auto document = read_json_flow(sectioned);
    ASSERT_TRUE(document) << error_text(document);
    ASSERT_EQ(document->elements.size(), 4u);
    EXPECT_EQ(document->elements[0].id, "A");
    EXPECT_EQ(document->elements[1].id, "B");
    EXPECT_EQ(document->elements[2].id, "C");
    // The last element has no id of its own. It stands at position 5 of the written list, after
    // three elements and two markers, but at index 3 of elements.
    EXPECT_EQ(document->elements[3].id, "set-5");
    // Elements ahead of the first marker belong to no milestone; their indices are kept in loose,
    // here that of A.
    EXPECT_EQ(document->loose, (std::vector<std::size_t>{0}));

    ASSERT_EQ(document->milestones.size(), 2u);
    const Milestone& first = document->milestones[0];
    EXPECT_EQ(first.id, "m1");
    EXPECT_EQ(first.title, "Erster");
    EXPECT_EQ(first.description, "Beginn");
    // B and C were written at positions 2 and 3 and moved up by one when the marker before them
    // was taken out. A milestone runs until the next marker or the end of the list.
    EXPECT_EQ(first.members, (std::vector<std::size_t>{1, 2}));
    const Milestone& second = document->milestones[1];
    // A marker without an id gets one from its written position, with "noop" spelled without the
    // hyphen of the kind.
    EXPECT_EQ(second.id, "noop-4");
    EXPECT_EQ(second.title, "Zweiter");
    // The marker's description is the number 7. It counts as absent instead of failing the
    // document, unlike a numeric title, or a numeric description at the top level, which is
    // refused.
    EXPECT_EQ(second.description, std::nullopt);
    EXPECT_EQ(second.members, (std::vector<std::size_t>{3}));
}

// Dropping the markers must not renumber what follows. The last element keeps the id "set-5", so
// an element has the same id whether the flow is loaded with its milestones or read for running.
TEST(Milestones, AreDroppedWhenReadForRunning) {
    const auto flow = parse_flow_text(sectioned);
    ASSERT_TRUE(flow) << error_text(flow);
    std::vector<std::string> ids;
    // Collecting the ids first compares number, order and spelling in one step, and a failure
    // prints both lists.
    for (const Element& element : flow->elements)
        ids.push_back(element.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "B", "C", "set-5"}));

    // The second entry that leaves milestones out must give the same four elements from this text.
    const auto plain = read_json_flow_without_milestones(sectioned);
    ASSERT_TRUE(plain) << error_text(plain);
    EXPECT_EQ(plain->elements.size(), 4u);
}

// The text starts with a line break and two spaces, so the front has to look past white space
// before it can tell that a JSON document follows. The sections must then equal those of the
// direct reader.
TEST(Milestones, AreReadAlikeByTheLoadFront) {
    const auto document = load_flow("\n  " + sectioned);
    ASSERT_TRUE(document) << error_text(document);
    EXPECT_EQ(document->loose, (std::vector<std::size_t>{0}));
    ASSERT_EQ(document->milestones.size(), 2u);
    EXPECT_EQ(document->milestones[1].id, "noop-4");
}

// Covers milestones without members at the start and at the end, and two markers in a row. The
// written positions are 0 and 1 for markers, 2 for the element and 3 for the last marker.
TEST(Milestones, CanBeEmpty) {
    const auto document = read_json_flow(json_flow_with(
        R"({"kind": "no-op", "id": 9, "title": ""}, {"kind": "no-op", "title": "B"},)" + set_a +
        R"(, {"kind": "no-op", "title": "C"})"));
    ASSERT_TRUE(document) << error_text(document);
    // The list starts with a marker, so no element can come before the first section.
    EXPECT_TRUE(document->loose.empty());
    ASSERT_EQ(document->milestones.size(), 3u);
    // The id was written as the number 9. Since it is not a string it is treated as absent and
    // replaced by the generated one, without an error.
    EXPECT_EQ(document->milestones[0].id, "noop-0");
    EXPECT_TRUE(document->milestones[0].members.empty());
    // The element was written at position 2 but is the first one left in elements, hence index 0.
    // It belongs to the nearest marker before it, not to the first.
    EXPECT_EQ(document->milestones[1].members, (std::vector<std::size_t>{0}));
    EXPECT_EQ(document->milestones[2].id, "noop-3");
    EXPECT_TRUE(document->milestones[2].members.empty());
}

// A title is needed only where a milestone is built from the marker. The same text is therefore
// refused with milestones and accepted for running, which is why the error table skips the marker
// rows for the running entry.
TEST(Milestones, MarkersNeedNoTitleWhenReadForRunning) {
    const std::string text =
        json_flow_with(R"({"kind": "no-op"}, {"kind": "no-op", "title": 1},)" + set_a);
    EXPECT_EQ(error_text(read_json_flow(text)), "element 0 (no-op): missing field 'title'");
    const auto flow = parse_flow_text(text);
    ASSERT_TRUE(flow) << error_text(flow);
    ASSERT_EQ(flow->elements.size(), 1u);
    // Both dropped markers still count for the generated id: the element is first in the flow but
    // third in the list.
    EXPECT_EQ(flow->elements[0].id, "set-2");
}

// ------------------------------------------------------------- top level

TEST(TopLevel, EmptyElementsGiveAnEmptyFlow) {
    // An empty list is a valid flow. It leaves the collections empty and must not be mistaken for
    // a missing "elements" member, which is an error.
    const auto document = read_json_flow(json_flow_with(""));
    ASSERT_TRUE(document) << error_text(document);
    EXPECT_EQ(document->id, "f");
    EXPECT_EQ(document->version, "1");
    EXPECT_EQ(document->description, std::nullopt);
    EXPECT_TRUE(document->elements.empty());
    EXPECT_TRUE(document->milestones.empty());
    EXPECT_TRUE(document->loose.empty());
    EXPECT_TRUE(document->entry.empty());
    EXPECT_TRUE(document->exit.empty());
}

// "steps" is a second name for "elements", and giving both is refused as a duplicate. Unknown
// members are skipped however deeply they nest, and members may come in any order: here the list
// stands before version and id.
TEST(TopLevel, StepsReadLikeElementsAndOtherMembersAreIgnored) {
    const auto document = read_json_flow(
        R"({"schemaVersion": 2, "steps": [)" + set_a +
        R"(], "version": "0.2", "id": "s", "description": null, "meta": {"a": [1, {"b": null}]}})");
    ASSERT_TRUE(document) << error_text(document);
    EXPECT_EQ(document->id, "s");
    EXPECT_EQ(document->version, "0.2");
    // A description of null reads the same as one that was left out; only a string sets it.
    EXPECT_EQ(document->description, std::nullopt);
    EXPECT_EQ(document->elements.size(), 1u);
    EXPECT_EQ(document->loose, (std::vector<std::size_t>{0}));
}

// A document may also be an array holding id, version, description and elements in this order. The
// length is fixed: the failure table refuses three entries as an invalid length and a fifth as
// trailing characters.
TEST(TopLevel, ArrayOfFourReadsInFieldOrder) {
    const auto document = read_json_flow(R"(["a", "3", "Beschreibung", [)" + set_a +
                                         R"(, {"kind": "no-op", "title": "M"}]])");
    ASSERT_TRUE(document) << error_text(document);
    EXPECT_EQ(document->id, "a");
    EXPECT_EQ(document->version, "3");
    EXPECT_EQ(document->description, "Beschreibung");
    EXPECT_EQ(document->elements.size(), 1u);
    ASSERT_EQ(document->milestones.size(), 1u);
    // Markers work in the array form as well. This one follows a single element, so its position
    // is 1.
    EXPECT_EQ(document->milestones[0].id, "noop-1");
}

// --------------------------------------------------------- the demo flow

VelkValue run_to_end(const Flow& flow) {
    NoopObserver observer;
    // The run starts from an empty dictionary to which the flow's entry defaults are applied
    // first, so the first element already sees them.
    VelkValue context = apply_entry_defaults(flow, new_dict_value());
    for (const Element& element : flow.elements) {
        // The context is moved into the call, so the local variable holds nothing usable until the
        // result is put back into it below.
        ElementResult result = execute_element_default_env(element, std::move(context), observer);
        // ASSERT_NE returns without a value and cannot be used in a function that returns a
        // VelkValue. EXPECT_NE records the failure, and the check after it leaves the loop.
        EXPECT_NE(result.done(), nullptr) << element.id;
        if (result.done() == nullptr)
            return VelkValue::null();
        // The new context is moved out of the result, which is destroyed at the end of this round.
        // Order matters because later elements read keys that earlier ones wrote.
        context = std::move(result.done()->context);
    }
    return context;
}

// Besides the two sections this pins the members that the reader derives for each element: id,
// title, keys read and written, and the entry and exit rules.
TEST(DemoFlowAsJson, LoadsWithItsMilestonesAndTitles) {
    const auto document = load_flow(read_test_file("hello-velk-json.velm"));
    ASSERT_TRUE(document) << error_text(document);
    EXPECT_EQ(document->id, "demo.hello-velk");
    EXPECT_EQ(document->version, "0.1.0");
    EXPECT_TRUE(document->loose.empty());
    ASSERT_EQ(document->milestones.size(), 2u);
    EXPECT_EQ(document->milestones[0].id, "gruppe-eingabe");
    // Each section holds three of the six elements. Indices 0 to 2 set the inputs and 3 to 5
    // calculate, and loose stays empty because a marker comes first.
    EXPECT_EQ(document->milestones[0].members, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(document->milestones[1].id, "gruppe-berechnung");
    EXPECT_EQ(document->milestones[1].members, (std::vector<std::size_t>{3, 4, 5}));

    std::vector<std::string> rows;
    for (const Element& element : document->elements)
        rows.push_back(test::shared_members(element));
    // In a row "!" marks a required key and "-" an absent rule set. The two aggregates require the
    // key they read, while the last element reads four keys and has no entry rules. No row ends in
    // a position or a condition, since shared_members adds those parts only when they are present.
    EXPECT_EQ(rows,
              (std::vector<std::string>{
                  "builtin.set.name | Engine benennen |  | reads [] | writes [name] | entry - | "
                  "exit {name!}",
                  "builtin.set.version | Version setzen |  | reads [] | writes [version] | entry "
                  "- | exit {version!}",
                  "builtin.set.items | Werte bereitstellen |  | reads [] | writes [items] | entry "
                  "- | exit {items!}",
                  "builtin.aggregate_sum.items | Werte summieren |  | reads [items] | writes "
                  "[total] | entry {items!} | exit {total!}",
                  "builtin.aggregate_count.items | Werte zählen |  | reads [items] | writes "
                  "[count] | entry {items!} | exit {count!}",
                  "builtin.compose_dict.result | Ergebnis zusammenstellen |  | reads [name, "
                  "version, total, count] | writes [result] | entry - | exit {result!}"}));
}

// Three flows must agree: the JSON text loaded with milestones, the same text read for running,
// and the demo written in the flow language. Comparing the results of real runs also catches
// differences that the shared members do not show.
TEST(DemoFlowAsJson, RunsToTheResultOfTheFlowLanguageForm) {
    const std::string json_text = read_test_file("hello-velk-json.velm");
    const auto json_document = load_flow(json_text);
    ASSERT_TRUE(json_document) << error_text(json_document);
    const auto json_flow = parse_flow_text(json_text);
    ASSERT_TRUE(json_flow) << error_text(json_flow);
    const auto dsl_flow = load_flow(read_test_file("hello-velk.velm"));
    ASSERT_TRUE(dsl_flow) << error_text(dsl_flow);

    // The result is compared as text, so value types count too: the count is an Int and the sum a
    // Double. The other two runs are then held against this same string.
    const std::string result = test::at_path(run_to_end(*json_document), "result");
    EXPECT_EQ(result, "Dict({\"count\": Int(4), \"engine\": String(\"VELK\"), \"sum\": "
                      "Double(100.0), \"version\": String(\"0.1.0\")})");
    EXPECT_EQ(result, test::at_path(run_to_end(*json_flow), "result"));
    EXPECT_EQ(result, test::at_path(run_to_end(*dsl_flow), "result"));
}

} // namespace
} // namespace velk
