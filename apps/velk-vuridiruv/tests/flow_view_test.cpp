// The flow view: "open_flow" through the dispatcher (both views, both file
// kinds, the renderings inside a StepInfo, the menu items), and the pieces
// the run commands share with it: categories, titles, input types.

#include "command_test_support.hpp"
#include "open_flow_test_support.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/app/flow_list.hpp"
#include "velk/app/flow_view.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/parser/dsl_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk::app {
namespace {

using testing::TempHome;
using testing::write_file;

class OpenFlowTest : public testing::OpenFlowCommandTest {
protected:
    // The view of `text`, which must open.
    json::JsonValue view_of(std::string_view text) {
        const CommandAnswer answer = open_text(text);
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns one. That is why a failed answer is left by hand before it would
        // be dereferenced.
        EXPECT_TRUE(answer) << answer.error();
        if (!answer)
            return {};
        auto parsed = json::parse_json(*answer);
        EXPECT_TRUE(parsed);
        return parsed ? std::move(*parsed) : json::JsonValue();
    }

    std::vector<bool> doc_items_enabled() const { return testing::doc_items_enabled(app_); }
};

std::string text_of(const json::JsonValue* value) {
    // Takes a pointer so that the result of find() can go in directly. A string comes out without
    // quotes and other values as JSON: 3 gives "3", null gives "null", so a null member and the
    // string "null" look alike, whereas an absent member reads "<missing>".
    if (value == nullptr)
        return "<missing>";
    if (const std::string* text = value->as_string())
        return *text;
    return json::write_json(*value);
}

// "id@index" of each step, space-separated.
std::string step_list(const json::JsonValue& steps) {
    std::string out;
    // `steps` has to be an array. An empty one gives the empty string, which is why an outline
    // without ungrouped steps starts with "ungrouped: " and a further blank.
    for (const json::JsonValue& step : *steps.as_array()) {
        if (!out.empty())
            out += ' ';
        out += text_of(step.find("id")) + "@" + text_of(step.find("index"));
    }
    return out;
}

// The view's cut in one line:
//   "ungrouped: a@0 | M [m] (desc): b@1 c@2 | count 3"
std::string outline(const json::JsonValue& view) {
    std::string out = "ungrouped: " + step_list(*view.find("ungrouped"));
    for (const json::JsonValue& group : *view.find("groups")->as_array()) {
        const json::JsonValue& header = *group.find("header");
        out += " | " + text_of(header.find("title")) + " [" + text_of(header.find("id")) + "] (" +
               text_of(header.find("description")) + "): " + step_list(*group.find("steps"));
    }
    return out + " | count " + text_of(view.find("step_count"));
}

// The first step anywhere in the view with that id.
const json::JsonValue* step_with_id(const json::JsonValue& view, std::string_view id) {
    // Searches one step array; it is used first for the ungrouped steps, then for the groups in
    // order, so with a shared id the ungrouped step wins. The pointer leads into `view`, which has
    // to outlive it.
    const auto search = [&](const json::JsonValue& steps) -> const json::JsonValue* {
        for (const json::JsonValue& step : *steps.as_array()) {
            if (text_of(step.find("id")) == id)
                return &step;
        }
        return nullptr;
    };
    if (const json::JsonValue* found = search(*view.find("ungrouped")))
        return found;
    for (const json::JsonValue& group : *view.find("groups")->as_array()) {
        if (const json::JsonValue* found = search(*group.find("steps")))
            return found;
    }
    return nullptr;
}

std::string member_of_step(const json::JsonValue& view, std::string_view id,
                           std::string_view member) {
    const json::JsonValue* step = step_with_id(view, id);
    return step != nullptr ? text_of(step->find(member)) : "<no step " + std::string(id) + ">";
}

// --------------------------------------------------------------- open_flow

std::string demo_step(int index, std::string_view id, std::string_view title,
                      std::string_view category, std::string_view param_key,
                      std::string_view param_value) {
    // param_key and param_value go in as finished JSON, so a caller passes "\"name\"" with its
    // quotes, a bare list or "null"; id, title and category get their quotes here and must need no
    // escaping. The member order is part of the expected text.
    return "{\"index\":" + std::to_string(index) + ",\"id\":\"" + std::string(id) +
           "\",\"title\":\"" + std::string(title) +
           "\",\"description\":null,\"visible\":true,\"category\":\"" + std::string(category) +
           "\",\"reads\":[],\"writes\":[],\"position\":null,\"entry\":null,\"exit\":null,"
           "\"param_key\":" +
           std::string(param_key) + ",\"param_value\":" + std::string(param_value) +
           ",\"param_request\":null,\"param_condition\":null}";
}

TEST_F(OpenFlowTest, GermanDemoShowsItsTwoMilestonesAndEnablesTheDocumentItems) {
    EXPECT_EQ(doc_items_enabled(), std::vector<bool>(4, false));
    const CommandAnswer answer = open_text(demo_flows()[0].bytes);
    ASSERT_TRUE(answer) << answer.error();
    // Compared as text, not as parsed JSON, to pin the member order, the nulls and the unescaped
    // umlauts too. Indices run on across the groups: 0 to 2 in the first milestone, 3 to 5 in the
    // second, which fits the step_count of 6.
    EXPECT_EQ(
        *answer,
        "{\"id\":\"demo.hello-velk\",\"version\":\"0.1.0\",\"description\":\"Minimaler "
        "Technik-Demo-Flow: Wert setzen, berechnen, Ergebnis zusammenbauen. Kein await, kein IO "
        "— läuft sofort durch.\",\"step_count\":6,\"groups\":["
        "{\"header\":{\"id\":\"gruppe-eingabe\",\"title\":\"Ausgangswerte\",\"description\":null},"
        "\"steps\":[" +
            demo_step(0, "builtin.set.name", "Engine benennen", "set", "\"name\"", "\"VELK\"") +
            "," +
            demo_step(1, "builtin.set.version", "Version setzen", "set", "\"version\"",
                      "\"0.1.0\"") +
            "," +
            demo_step(2, "builtin.set.items", "Werte bereitstellen", "set", "\"items\"",
                      "[10,20,30,40]") +
            "]},"
            "{\"header\":{\"id\":\"gruppe-berechnung\",\"title\":\"Berechnungen\","
            "\"description\":null},\"steps\":[" +
            demo_step(3, "builtin.aggregate_sum.items", "Werte summieren", "aggregate-list", "null",
                      "null") +
            "," +
            demo_step(4, "builtin.aggregate_count.items", "Werte zählen", "aggregate-list", "null",
                      "null") +
            "," +
            demo_step(5, "builtin.compose_dict.result", "Ergebnis zusammenstellen", "compose-dict",
                      "null", "null") +
            "]}],\"ungrouped\":[],\"exit_keys\":[]}");
    EXPECT_EQ(doc_items_enabled(), std::vector<bool>(4, true));
}

TEST_F(OpenFlowTest, FlowLanguageWithoutMilestonesIsShownByTopLevelGroups) {
    // With no milestone, the top-level group makes the cut. Indices follow document order, so "a"
    // is 0, the children "b" and "c" are 1 and 2, and "d" after the group is 3 although it stands
    // beside "a" in the ungrouped list. The group itself has no index and is not counted.
    const json::JsonValue view = view_of("flow f 1\n  schemaVersion 1\n"
                                         "set a = 1\n"
                                         "group g \"Gruppe\":\n"
                                         "  set b = 2\n"
                                         "  set c = 3\n"
                                         "set d = 4\n"
                                         "exit\n"
                                         "  d\n"
                                         "  a\n");
    EXPECT_EQ(outline(view), "ungrouped: builtin.set.a@0 builtin.set.d@3 | Gruppe [g] (null): "
                             "builtin.set.b@1 builtin.set.c@2 | count 4");
    // Exit keys keep the order they are written in: "d" before "a".
    EXPECT_EQ(text_of(view.find("exit_keys")), R"(["d","a"])");
}

TEST_F(OpenFlowTest, FlowLanguageWithMilestonesShowsAGroupAsOneStepAtItsPosition) {
    // Once a milestone is present it makes the cut, and the group is an ordinary step: "a" 0, "b"
    // 1, "g" 2, "e" 3. The sets "c" and "d" inside it get no index and are not counted. What
    // precedes the first milestone is ungrouped.
    const json::JsonValue view = view_of("flow f 1\n  schemaVersion 1\n"
                                         "set a = 1\n"
                                         "milestone \"Eins\" m1\n"
                                         "set b = 2\n"
                                         "milestone \"Zwei\" m2\n"
                                         "group g \"Gruppe\":\n"
                                         "  set c = 3\n"
                                         "  set d = 4\n"
                                         "set e = 5\n");
    EXPECT_EQ(outline(view), "ungrouped: builtin.set.a@0 | Eins [m1] (null): "
                             "builtin.set.b@1 | Zwei [m2] (null): g@2 builtin.set.e@3 | count 4");
    EXPECT_EQ(member_of_step(view, "g", "category"), "compound");
    EXPECT_EQ(member_of_step(view, "g", "title"), "Gruppe");
}

TEST_F(OpenFlowTest, StepsSharingAnIdAllReportTheLaterIndex) {
    // The index belongs to the id, not to the place: "x" stands at 0 and at 2, and both places
    // show 2. Index 0 then appears nowhere, while the count still takes in all three steps.
    const json::JsonValue view = view_of("flow f 1\n  schemaVersion 1\n"
                                         "set x = 1\n"
                                         "group g \"G\":\n"
                                         "  set y = 2\n"
                                         "  set x = 3\n");
    EXPECT_EQ(outline(view), "ungrouped: builtin.set.x@2 | G [g] (null): builtin.set.y@1 "
                             "builtin.set.x@2 | count 3");
}

const std::string set_a = R"({"kind": "set", "id": "a", "key": "a", "value": 1})";
const std::string set_b = R"({"kind": "set", "id": "b", "key": "b", "value": 2})";
const std::string set_c = R"({"kind": "set", "id": "c", "key": "c", "value": 3})";

std::string json_flow(const std::string& elements) {
    return R"({"id": "j", "version": "1", "elements": [)" + elements + "]}";
}

TEST_F(OpenFlowTest, JsonFlowWithoutGroupsIsShownByItsMilestoneMarkers) {
    // The two "no-op" elements start the groups. The first has no id and is given "noop-1"; the
    // second keeps its own "m2". Its description "Z" reaches the header, while the first one's
    // stays null.
    const json::JsonValue view = view_of(
        json_flow(set_a + R"(, {"kind": "no-op", "title": "Eins"}, )" + set_b + ", " + set_c +
                  R"(, {"kind": "no-op", "id": "m2", "title": "Zwei", "description": "Z"}, )" +
                  R"({"kind": "set", "id": "d", "key": "d", "value": 4})"));
    // Markers are no elements: the indices count elements only.
    EXPECT_EQ(outline(view),
              "ungrouped: a@0 | Eins [noop-1] (null): b@1 c@2 | Zwei [m2] (Z): d@3 | count 4");
    EXPECT_EQ(text_of(view.find("exit_keys")), "[]");
}

TEST_F(OpenFlowTest, JsonFlowWithAGroupIsShownByGroupsAndItsMarkersAreGone) {
    // One group is enough to make groups the cut: the marker "Eins" leaves no trace, and a, b, c
    // and e are numbered 0 to 3 as if it were absent. Group g gives no name and shows its id as
    // the title; h gives an empty name, which is kept.
    const json::JsonValue view = view_of(json_flow(
        set_a + R"(, {"kind": "no-op", "title": "Eins"}, {"kind": "group", "id": "g", )" +
        R"("description": "Teil", "elements": [)" + set_b + ", " + set_c + "]}, " +
        R"({"kind": "group", "id": "h", "name": "", "elements": [{"kind": "set", "id": "e", "key": "e", "value": 5}]})"));
    EXPECT_EQ(outline(view), "ungrouped: a@0 | g [g] (Teil): b@1 c@2 |  [h] (null): e@3 | count 4");
    // A group without a name has the empty title, not null.
    EXPECT_EQ(text_of(view.find("groups")->as_array()->at(1).find("header")->find("title")), "");
}

TEST_F(OpenFlowTest, JsonMarkerWithoutTitleFailsOnlyWhenTheMarkersAreShown) {
    // The title is needed for a group header, so its absence matters where the marker becomes one.
    // In the first flow the message says element 1, counting from 0: set_a is 0 and the marker 1.
    // In the second a group makes the cut and the same marker passes unnoticed.
    const std::string marker = R"({"kind": "no-op", "id": "m"})";
    EXPECT_EQ(open_text(json_flow(set_a + ", " + marker)),
              CommandAnswer(std::unexpected(
                  std::string("Parse error: element 1 (no-op): missing field 'title'"))));
    EXPECT_EQ(doc_items_enabled(), std::vector<bool>(4, false));

    const json::JsonValue grouped = view_of(
        json_flow(marker + R"(, {"kind": "group", "id": "g", "elements": [)" + set_a + "]}"));
    EXPECT_EQ(outline(grouped), "ungrouped:  | g [g] (null): a@0 | count 1");
}

TEST_F(OpenFlowTest, FailuresAnswerTheirTextAndLeaveTheMenuAlone) {
    const std::string bad_flow_language = "flow f 1\nset = 1\n";
    // The parser is asked for its own message, so the test fixes the prefix "DSL parse error: "
    // and leaves the wording to the parser.
    const auto load_error = parse_dsl(bad_flow_language);
    ASSERT_FALSE(load_error);
    EXPECT_EQ(open_text(bad_flow_language),
              CommandAnswer(std::unexpected("DSL parse error: " + load_error.error().message())));
    // Only "flow " in lower case and followed by a blank is flow language.
    for (std::string_view text :
         {"Flow f 1\nset a = 1\n", "flow\tf 1\nset a = 1\n", "flow", "", "\xc2\xa0\n flow"}) {
        // These texts go to the JSON parser, which rejects them. In the last one the leading white
        // space is skipped, but "flow" then ends the text with no blank behind it.
        const CommandAnswer answer = open_text(text);
        ASSERT_FALSE(answer) << text;
        EXPECT_TRUE(answer.error().starts_with("Parse error: invalid JSON: ")) << answer.error();
    }
    EXPECT_EQ(open_path((home_.path() / "missing.velm").string()),
              CommandAnswer(std::unexpected(
                  std::string("Cannot read file: No such file or directory (os error 2)"))));
    EXPECT_EQ(doc_items_enabled(), std::vector<bool>(4, false));
}

// `count` set steps in flow language, each line indented by `indent`.
std::string dsl_sets(std::uint64_t count, std::string_view indent = "") {
    std::string out;
    for (std::uint64_t i = 0; i < count; ++i)
        out += std::string(indent) + "set v" + std::to_string(i) + " = 1\n";
    return out;
}

// The comma goes before each element but the first, so the result fits json_flow as it is; a count
// of 0 gives an empty list. The steps have a key and no id.
std::string json_sets(std::uint64_t count) {
    std::string out;
    for (std::uint64_t i = 0; i < count; ++i)
        out += (i > 0 ? ", " : "") + std::string(R"({"kind": "set", "key": "v)") +
               std::to_string(i) + R"(", "value": 1})";
    return out;
}

// A flow is refused with the count of the view it would be shown in; one at
// the limit opens whole. A view that shows a large group as one step counts it
// so.
TEST_F(OpenFlowTest, AFlowAboveTheStepLimitIsRefusedWithItsCountAndTheLimit) {
    // The texts are built from the constant, but the expected messages spell out 20,000, so a new
    // limit needs those messages changed as well.
    const std::uint64_t limit = shown_step_limit;
    const std::string head = "flow f 1\n  schemaVersion 1\n";
    struct Case {
        std::string name;
        std::string text;
        // Steps of the view, not sets in the text: the count named in the refusal, or the
        // step_count of a flow that opens.
        std::uint64_t steps;
        bool refused;
    };
    // The numbers for a limit of 20,000: two groups with 20,000 and 2 children count 20,002 and
    // are refused, though neither group line is counted. Under a milestone, "a" and a group of
    // 20,001 children count as 2 and open, as the group is one step there.
    const Case cases[] = {
        {"flow language at the limit", head + dsl_sets(limit), limit, false},
        {"flow language above the limit", head + dsl_sets(limit + 1), limit + 1, true},
        {"children of top-level groups are steps",
         head + "group g \"G\":\n" + dsl_sets(limit, "  ") + "group h \"H\":\n" + dsl_sets(2, "  "),
         limit + 2, true},
        {"milestones show a group as one step",
         head + "milestone \"M\" m\nset a = 1\ngroup g \"G\":\n" + dsl_sets(limit + 1, "  "), 2,
         false},
        {"JSON at the limit", json_flow(json_sets(limit)), limit, false},
        {"JSON above the limit", json_flow(json_sets(limit + 3)), limit + 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandAnswer answer = open_text(c.text);
        if (c.refused) {
            EXPECT_EQ(answer,
                      CommandAnswer(std::unexpected("The flow is too large to show: it has " +
                                                    count_text(c.steps, "en") +
                                                    " steps, at most 20,000 can be shown.")));
            continue;
        }
        ASSERT_TRUE(answer) << answer.error();
        const auto view = json::parse_json(*answer);
        ASSERT_TRUE(view);
        EXPECT_EQ(text_of(view->find("step_count")), std::to_string(c.steps));
    }
}

TEST_F(OpenFlowTest, TheStepLimitIsNamedInGermanAndLeavesTheMenuAlone) {
    // Set before the flow is opened, so that the refusal comes in German. The limit plus 1,000 is
    // 21,000, and German groups the digits with a dot: "21.000".
    ASSERT_TRUE(set_lang(home_.env(), "de", nullptr));
    EXPECT_EQ(open_text("flow f 1\n  schemaVersion 1\n" + dsl_sets(shown_step_limit + 1000)),
              CommandAnswer(std::unexpected(std::string(
                  "Der Flow ist zu groß zum Anzeigen: Er hat 21.000 Schritte, angezeigt werden "
                  "höchstens 20.000."))));
    EXPECT_EQ(doc_items_enabled(), std::vector<bool>(4, false));
}

TEST_F(OpenFlowTest, LeadingUnicodeWhiteSpaceBeforeFlowLanguageIsSkipped) {
    // The bytes C2 A0 are the no-break space U+00A0, which an ASCII trim would leave in place; the
    // text would then not begin with "flow " and would be read as JSON.
    const json::JsonValue view = view_of("\xc2\xa0\n\nflow f 1\n  schemaVersion 1\nset a = 1\n");
    EXPECT_EQ(outline(view), "ungrouped: builtin.set.a@0 | count 1");
}

// The renderings of values, conditions, contracts and positions as the page
// receives them inside a StepInfo.
TEST_F(OpenFlowTest, StepInfoCarriesTheRenderingsOfItsElement) {
    const json::JsonValue view = view_of(json_flow(
        R"({"kind": "set", "id": "double", "key": "d", "value": 2.0, "x": 0.1, "y": 20.5},)"
        R"({"kind": "set", "id": "int", "key": "i", "value": 2, "x": 10, "y": -3},)"
        R"({"kind": "set", "id": "dict", "key": "m", "value": {"b": 1, "a": 2, "B": 3}},)"
        R"({"kind": "if", "id": "branch", "condition": {"op": "and", "conditions": [)"
        R"(  {"op": "or", "conditions": [)"
        R"(    {"op": ">", "left": {"key": "a"}, "right": {"value": 3}},)"
        R"(    {"op": "==", "left": {"key": "b"}, "right": {"value": "x"}}]},)"
        R"(  {"op": "in", "left": {"key": "c"}, "right": {"value": [1, 2]}}]},)"
        R"( "then": [], "else": []},)"
        R"({"kind": "await", "id": "ask", "key": "k", "request": "Name?",)"
        R"( "entry": {"fields": [{"key": "a", "required": true}]}})"));
    // A double keeps its fraction, 2.0, so that it can be told from the integer 2 below. Positions
    // do not make that difference: x 10 and y -3 come out as 10.0 and -3.0.
    EXPECT_EQ(member_of_step(view, "double", "param_value"), "2.0");
    EXPECT_EQ(member_of_step(view, "double", "position"), "[0.1,20.5]");
    EXPECT_EQ(member_of_step(view, "int", "param_value"), "2");
    EXPECT_EQ(member_of_step(view, "int", "position"), "[10.0,-3.0]");
    // Keys are in byte order, 'B' (0x42) before 'a' (0x61), not in the order of the source.
    EXPECT_EQ(member_of_step(view, "dict", "param_value"), R"({"B":3,"a":2,"b":1})");
    EXPECT_EQ(member_of_step(view, "dict", "position"), "null");
    // Each part of an AND or OR is put in parentheses and the whole is not. The inner OR becomes
    // "(a > 3) OR (b == "x")" and is wrapped once more as the first part of the AND. A list
    // operand is written as compact JSON.
    const std::string condition = R"(((a > 3) OR (b == "x")) AND (c in [1,2]))";
    EXPECT_EQ(member_of_step(view, "branch", "param_condition"), condition);
    EXPECT_EQ(member_of_step(view, "branch", "title"), condition);
    EXPECT_EQ(member_of_step(view, "branch", "param_key"), "null");
    EXPECT_EQ(member_of_step(view, "ask", "title"), "Name?");
    EXPECT_EQ(member_of_step(view, "ask", "param_key"), "k");
    EXPECT_EQ(member_of_step(view, "ask", "param_request"), "Name?");
    EXPECT_EQ(member_of_step(view, "ask", "entry"),
              R"({"fields":[{"contains":null,"key":"a","max":null,"min":null,"min_len":null,)"
              R"("required":true,"type":null}]})");
}

// ------------------------------------------------ titles and categories

Element step_element(std::string name) {
    // The function is null because the tests look at the element's data and do not run the step.
    return new_step_element("s", std::move(name), StepFn(nullptr));
}

// For the title, std::nullopt means a step without one and "" a title that is empty; the table has
// both.
struct TitleCase {
    const char* name;
    Element element;
    std::string category;
    std::optional<std::string> title;
};

// Found by gtest through argument-dependent lookup, so a failing case prints its name and not the
// raw bytes of the struct.
void PrintTo(const TitleCase& c, std::ostream* out) {
    *out << c.name;
}

class StepTitles : public ::testing::TestWithParam<TitleCase> {};

TEST_P(StepTitles, FollowTheKindAndTheLabel) {
    const TitleCase& c = GetParam();
    const StepInfo info = build_step_info(c.element, 7);
    EXPECT_EQ(element_category(c.element), c.category);
    EXPECT_EQ(info.category, c.category);
    EXPECT_EQ(info.title, c.title);
    EXPECT_EQ(info.index, 7u);
}

Element labelled(Element element, std::string label) {
    element.label = std::move(label);
    return element;
}

Element titled(Element element, std::string title) {
    element.title = std::move(title);
    return element;
}

Element await_element(std::string request) {
    return new_element("w", kind::Await{await_input::Text{}, "k", std::move(request)});
}

Element if_element() {
    return new_element("i", kind::If{Condition{Compare{CompareOp::Gt, Operand::key("a"),
                                                       Operand::literal(VelkValue::integer(3))}},
                                     nullptr, nullptr});
}

// Both aggregate steps share the category "aggregate-list", "compose_dict" becomes "compose-dict",
// and the other step names stay as they are. A label wins; a builtin step without one gets its
// category in title form, as "rules_to_tags" gives "Rules To Tags". "_-_" has no pieces, so its
// title is "" and not absent. An await falls back to its request, even an empty one, an "if" to
// its condition, while set, get, for-each and group have no fallback. A connect step has
// "connect:" in its category but not in its title.
INSTANTIATE_TEST_SUITE_P(
    Elements, StepTitles,
    ::testing::Values(
        TitleCase{"aggregate_count", step_element("aggregate_count"), "aggregate-list",
                  "Aggregate List"},
        TitleCase{"aggregate_sum", step_element("aggregate_sum"), "aggregate-list",
                  "Aggregate List"},
        TitleCase{"compose_dict", step_element("compose_dict"), "compose-dict", "Compose Dict"},
        TitleCase{"other_step", step_element("rules_to_tags"), "rules_to_tags", "Rules To Tags"},
        // A JSON "title" on a builtin step becomes its category as well.
        TitleCase{"step_with_json_title", step_element("rechnen"), "rechnen", "Rechnen"},
        TitleCase{"step_of_separators_only", step_element("_-_"), "_-_", ""},
        TitleCase{"labelled_step", labelled(step_element("aggregate_sum"), "Summe"),
                  "aggregate-list", "Summe"},
        TitleCase{"untitled_await", await_element("Name?"), "await-input", "Name?"},
        TitleCase{"untitled_await_empty_request", await_element(""), "await-input", ""},
        TitleCase{"titled_await", titled(await_element("Name?"), "Frage"), "await-input", "Frage"},
        TitleCase{"untitled_if", if_element(), "if", "a > 3"},
        TitleCase{"titled_if", titled(if_element(), "Wenn"), "if", "Wenn"},
        TitleCase{"untitled_set", new_element("e", kind::Set{"k", VelkValue::null(), true}), "set",
                  std::nullopt},
        TitleCase{"get", new_element("e", kind::Get{"k"}), "get", std::nullopt},
        TitleCase{"for_each", new_element("e", kind::ForEach{"xs", "x", nullptr}), "for-each",
                  std::nullopt},
        TitleCase{"untitled_group", new_group_element({}, "g", "", ""), "compound", std::nullopt},
        TitleCase{"connect", new_connect_element("c", effect::HttpCall{"u", "t", "GET", {}, {}}),
                  "connect:http_call", "http_call"},
        TitleCase{"labelled_connect",
                  labelled(new_connect_element("c", effect::Embed{}), "Einbetten"), "connect:embed",
                  "Einbetten"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CategoryTitle, SplitsAtSeparatorsAndCapitalisesEachPiece) {
    EXPECT_EQ(category_title("aggregate-list"), "Aggregate List");
    EXPECT_EQ(category_title("array-sort"), "Array Sort");
    EXPECT_EQ(category_title("json_get"), "Json Get");
    // Both '-' and '_' separate, and empty pieces are dropped: "__a--b_" leaves "a" and "b".
    EXPECT_EQ(category_title("__a--b_"), "A B");
    EXPECT_EQ(category_title("straße"), "Straße");
    // Upper case follows Unicode: a leading 'ß' becomes "SS", so a piece can grow, and 'ö' becomes
    // 'Ö'. In "straße" above, the 'ß' is not the first letter and stays.
    EXPECT_EQ(category_title("ßtep_öl"), "SStep Öl");
    EXPECT_EQ(category_title(""), "");
}

TEST(StepInfo, LeavesOutWhatTheElementDoesNotHave) {
    Element element = new_element("e", kind::Set{"k", VelkValue::number(0.5), true});
    // An empty description counts as none, so the step info has no description rather than an
    // empty one.
    element.description = "";
    const StepInfo bare = build_step_info(element, 0);
    EXPECT_EQ(bare.description, std::nullopt);
    EXPECT_EQ(bare.position, std::nullopt);
    EXPECT_EQ(bare.entry, std::nullopt);
    EXPECT_EQ(bare.exit, std::nullopt);
    EXPECT_EQ(bare.param_request, std::nullopt);
    EXPECT_EQ(bare.param_condition, std::nullopt);
    EXPECT_TRUE(bare.visible);

    element.description = "d";
    element.reads = {"r"};
    element.writes = {"w", "v"};
    // An empty schema is still a schema: exit is present and written with an empty "fields" list,
    // unlike the missing one above.
    element.exit = ValidationSchema{};
    const StepInfo full = build_step_info(element, 0);
    EXPECT_EQ(full.description, "d");
    EXPECT_EQ(full.reads, std::vector<std::string>{"r"});
    EXPECT_EQ(full.writes, (std::vector<std::string>{"w", "v"}));
    ASSERT_TRUE(full.exit);
    EXPECT_EQ(json::write_json(*full.exit), R"({"fields":[]})");
}

// ------------------------------------------------------------ input types

Element await_of(std::string key, AwaitInput input) {
    return new_element("w." + key, kind::Await{std::move(input), std::move(key), "?"});
}

Element select_await(std::string key) {
    return await_of(std::move(key), await_input::Select{{new_choice_option("a")}});
}

Element multi_await(std::string key) {
    return await_of(std::move(key), await_input::MultiSelect{{new_choice_option("a")}});
}

Element text_await(std::string key) {
    return await_of(std::move(key), await_input::Text{});
}

Element if_of(std::vector<Element> then_list, std::vector<Element> else_list) {
    Element element = if_element();
    // A reference, so that the branches are set on the returned element and not on a copy.
    // std::get would throw for another kind, but if_element() gives an If.
    auto& branch = std::get<kind::If>(element.kind);
    branch.then_branch = make_element_list(std::move(then_list));
    branch.else_branch = make_element_list(std::move(else_list));
    return element;
}

struct InputTypeCase {
    const char* name;
    std::vector<Element> elements;
    std::string_view expected;
};

void PrintTo(const InputTypeCase& c, std::ostream* out) {
    *out << c.name;
}

class InputTypeForKey : public ::testing::TestWithParam<InputTypeCase> {};

TEST_P(InputTypeForKey, FindsTheAwaitOfTheKey) {
    EXPECT_EQ(input_type_for_key(GetParam().elements, "k"), GetParam().expected);
}

// Among top-level awaits on "k" the first settles the answer, even as "text". In nested lists a
// Select or MultiSelect ends the search and a Text does not: after a Text await in a then list,
// the search goes on to the else list and to later elements. The then list comes before the else
// list, and for-each bodies and nested groups are searched too. Nothing found gives "text", as
// does a Ref. Keys match whole and by case, so "k.x" and "K" do not count.
INSTANTIATE_TEST_SUITE_P(
    Lists, InputTypeForKey,
    ::testing::Values(
        InputTypeCase{"no_await", {new_element("g", kind::Get{"k"})}, "text"},
        InputTypeCase{"empty_list", {}, "text"},
        InputTypeCase{"top_level_select", {select_await("k")}, "select"},
        InputTypeCase{"top_level_multiselect", {multi_await("k")}, "multiselect"},
        InputTypeCase{
            "ref_is_text", {await_of("k", await_input::Ref{ref_source::List{"docs"}})}, "text"},
        InputTypeCase{"keys_compare_whole", {select_await("k.x"), select_await("K")}, "text"},
        // At the top level the first await of the key decides, Text included.
        InputTypeCase{"top_level_text_decides", {text_await("k"), select_await("k")}, "text"},
        InputTypeCase{"select_in_else_list", {if_of({}, {select_await("k")})}, "select"},
        InputTypeCase{
            "then_before_else", {if_of({multi_await("k")}, {select_await("k")})}, "multiselect"},
        // A nested Text await does not end the search.
        InputTypeCase{"nested_text_then_later_select",
                      {if_of({text_await("k")}, {}), select_await("k")},
                      "select"},
        InputTypeCase{"nested_text_in_then_select_in_else",
                      {if_of({text_await("k")}, {select_await("k")})},
                      "select"},
        InputTypeCase{
            "for_each_body",
            {new_element("f", kind::ForEach{"xs", "x", make_element_list({multi_await("k")})})},
            "multiselect"},
        InputTypeCase{"group_children",
                      {new_group_element({text_await("other"), select_await("k")}, "g", "", "")},
                      "select"},
        InputTypeCase{
            "deep_nesting",
            {new_group_element({if_of({}, {new_group_element({select_await("k")}, "h", "", "")})},
                               "g", "", "")},
            "select"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AwaitInputTypeName, NamesTheInputOfAnAwaitAndTextForAnythingElse) {
    EXPECT_EQ(await_input_type_name(select_await("k")), "select");
    EXPECT_EQ(await_input_type_name(multi_await("k")), "multiselect");
    EXPECT_EQ(await_input_type_name(text_await("k")), "text");
    // A Ref is named "text", and so is the element below that is no await; it gives a plain
    // answer, not an error.
    EXPECT_EQ(await_input_type_name(await_of("k", await_input::Ref{ref_source::File{}})), "text");
    EXPECT_EQ(await_input_type_name(new_element("g", kind::Get{"k"})), "text");
}

TEST(BuildStepMap, ReplacesTopLevelGroupsByTheirDirectChildren) {
    Flow flow =
        new_flow("f", "1",
                 {new_group_element(
                      {new_element("a", kind::Get{"x"}), new_element("b", kind::Get{"x"}),
                       new_group_element({new_element("deep", kind::Get{"x"})}, "inner", "", "")},
                      "g", "", ""),
                  new_element("c", kind::Get{"x"})});
    // The group g disappears and its direct children take its place: a 0, b 1, inner 2. The inner
    // group is itself one step, so "deep" has no entry, and c goes on with 3. Indices count steps,
    // not top-level elements, by which c would be 1.
    const StepMap steps = build_step_map(flow);
    EXPECT_EQ(steps, (StepMap{{"a", 0}, {"b", 1}, {"inner", 2}, {"c", 3}}));
}

} // namespace
} // namespace velk::app
