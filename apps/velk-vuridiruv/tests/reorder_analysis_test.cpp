// "reorder_flow" and "analyze_flow" through the dispatcher: moves inside a
// section and the refused ones, the text and view answered, and the keys
// that are read before anything provides them.

#include "command_test_support.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/dsl_serializer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace velk::app {
namespace {

using testing::TempHome;
using testing::write_file;

class FlowCommandTest : public testing::AppTest {
protected:
    // The expected error texts are English, so the language is set before a test runs. A
    // constructor cannot use the ASSERT macros, which return from the function, so a failure here
    // is noted and the test goes on.
    FlowCommandTest() { EXPECT_TRUE(set_lang(home_.env(), "en", nullptr)); }

    CommandAnswer call(std::string_view name, const std::string& args) {
        return testing::call_command(app_, name, args);
    }

    CommandAnswer reorder(std::string_view snapshot, std::uint64_t from, std::uint64_t to) {
        // The writer escapes the line breaks and quotes of the flow text. Pasting the snapshot
        // into a JSON string by hand would break on the first of them.
        json::JsonWriter args;
        args.begin_object();
        args.key("snapshot");
        args.string(snapshot);
        args.key("from");
        args.unsigned_integer(from);
        args.key("to");
        args.unsigned_integer(to);
        args.end_object();
        return call("reorder_flow", args.text());
    }

    // Each call overwrites the same file. JSON flows and flow-language texts both go through this
    // name, so the command has to tell them apart by their content and not by the extension.
    CommandAnswer analyze_text(std::string_view text) {
        const auto path = home_.path() / "flow.velm";
        write_file(path, text);
        return analyze_path(path.string());
    }

    CommandAnswer analyze_path(const std::string& path) {
        json::JsonWriter args;
        args.begin_object();
        args.key("path");
        args.string(path);
        args.end_object();
        return call("analyze_flow", args.text());
    }
};

// Adds the header lines that the bodies leave out. The body follows at the top level and brings
// its own line breaks; an empty one gives a flow without elements.
std::string flow_language(std::string_view body) {
    return "flow f 1\n  schemaVersion 1\n" + std::string(body);
}

// The keys of the set elements of a flow-language text, in order.
std::string set_keys(const std::string& dsl) {
    const auto flow = parse_dsl(dsl);
    // The parser's message goes into the returned string, so an unreadable text shows its reason
    // in the failed comparison.
    if (!flow)
        return "<does not read: " + flow.error().message() + ">";
    std::string out;
    for (const Element& element : flow->elements) {
        if (!out.empty())
            out += ' ';
        // Elements that are no set appear by id, which is how a group shows up as "g". Milestones
        // are not among the elements and leave no trace here; they show in the view part of
        // shown().
        if (const auto* set = std::get_if<kind::Set>(&element.kind))
            out += set->key;
        else
            out += element.id;
    }
    return out;
}

// Strings come without quotes and other values as JSON, so ids and numeric indices can be joined
// into one line. A missing member becomes a visible mark.
std::string text_of(const json::JsonValue* value) {
    if (value == nullptr)
        return "<missing>";
    if (const std::string* text = value->as_string())
        return *text;
    return json::write_json(*value);
}

// A reorder's answer as "keys of its text | ids@indices of its view's
// sections | step_count", or its error text.
std::string shown(const CommandAnswer& answer) {
    // A refusal becomes text too, so the table can hold moves and refusals in one expected column.
    if (!answer)
        return "error: " + answer.error();
    const auto result = json::parse_json(*answer);
    if (!result)
        return "<answer is no JSON>";
    const json::JsonValue& view = *result->find("flow");
    std::string out = set_keys(text_of(result->find("dsl"))) + " |";
    // Writes the steps of one section as id@index. The loose steps and the groups of the view
    // share it, so both have the same form.
    const auto steps = [&](const json::JsonValue& list) {
        for (const json::JsonValue& step : *list.as_array())
            out += " " + text_of(step.find("id")) + "@" + text_of(step.find("index"));
    };
    // Loose steps come first, then each group with its header id in brackets. For a milestone m
    // holding c at 2 this gives " [m] builtin.set.c@2". The indices run on across the sections and
    // do not restart in a group.
    steps(*view.find("ungrouped"));
    for (const json::JsonValue& group : *view.find("groups")->as_array()) {
        out += " [" + text_of(group.find("header")->find("id")) + "]";
        steps(*group.find("steps"));
    }
    return out + " | " + text_of(view.find("step_count"));
}

const std::string four = flow_language("set a = 1\nset b = 2\nset c = 3\nset d = 4\n");
// Loose elements at 0 and 1, a milestone holding 2 to 4.
const std::string sections = flow_language("set a = 1\nset b = 2\nmilestone \"M\" m\n"
                                           "set c = 3\nset d = 4\nset e = 5\n");

// `to` is the index the element has after the move, not a gap between elements.
struct ReorderCase {
    const char* name;
    std::string snapshot;
    std::uint64_t from;
    std::uint64_t to;
    std::string expected;
};

void PrintTo(const ReorderCase& c, std::ostream* out) {
    *out << c.name;
}

// FlowCommandTest already brings the googletest base class, so the parameter comes through
// WithParamInterface. TestWithParam would add that base a second time.
class ReorderTable : public FlowCommandTest, public ::testing::WithParamInterface<ReorderCase> {};

TEST_P(ReorderTable, MovesInsideTheSectionOrRefuses) {
    const ReorderCase& c = GetParam();
    EXPECT_EQ(shown(reorder(c.snapshot, c.from, c.to)), c.expected);
}

// In "forward", taking a from index 0 leaves b c d, and putting it back at 2 gives b c a d. Since
// `to` is a final index, 4 is out of range for four elements, and an empty flow refuses even 0 to
// 0. The ids follow their elements while the indices are numbered anew. A move between neighbours
// such as 1 and 2 is refused when a milestone begins between them. In "group_under_a_milestone"
// the elements are a, g, d, so moving 1 to 2 gives a d g, and the step count is 3 because the
// group counts once.
INSTANTIATE_TEST_SUITE_P(
    Moves, ReorderTable,
    ::testing::Values(
        ReorderCase{
            "forward", four, 0, 2,
            "b c a d | builtin.set.b@0 builtin.set.c@1 builtin.set.a@2 builtin.set.d@3 | 4"},
        ReorderCase{
            "backward", four, 3, 0,
            "d a b c | builtin.set.d@0 builtin.set.a@1 builtin.set.b@2 builtin.set.c@3 | 4"},
        ReorderCase{
            "in_place", four, 1, 1,
            "a b c d | builtin.set.a@0 builtin.set.b@1 builtin.set.c@2 builtin.set.d@3 | 4"},
        ReorderCase{"inside_a_milestone", sections, 3, 4,
                    "a b c e d | builtin.set.a@0 builtin.set.b@1 [m] builtin.set.c@2 "
                    "builtin.set.e@3 builtin.set.d@4 | 5"},
        ReorderCase{"to_the_start_of_a_milestone", sections, 4, 2,
                    "a b e c d | builtin.set.a@0 builtin.set.b@1 [m] builtin.set.e@2 "
                    "builtin.set.c@3 builtin.set.d@4 | 5"},
        ReorderCase{"crossing_a_milestone", sections, 1, 2,
                    "error: Reorder failed: reorder über Milestone-Grenze: from=1, to=2 "
                    "(within-group)"},
        ReorderCase{"out_of_the_milestone_backwards", sections, 2, 1,
                    "error: Reorder failed: reorder über Milestone-Grenze: from=2, to=1 "
                    "(within-group)"},
        ReorderCase{"beyond_the_end", four, 0, 4,
                    "error: Reorder failed: reorder außerhalb der Grenzen: len=4, from=0, to=4"},
        ReorderCase{"from_beyond_the_end", four, 9, 0,
                    "error: Reorder failed: reorder außerhalb der Grenzen: len=4, from=9, to=0"},
        ReorderCase{"empty_flow", flow_language(""), 0, 0,
                    "error: Reorder failed: reorder außerhalb der Grenzen: len=0, from=0, to=0"},
        // A, G{B, C}, D is shown by groups, where D is step 3 although it is
        // the third top-level element: such indices name no position.
        ReorderCase{"group_view",
                    flow_language("set a = 1\ngroup g:\n  set b = 2\n  set c = 3\n"
                                  "set d = 4\n"),
                    2, 0,
                    "error: Reorder failed: reorder in der Gruppenansicht nicht möglich: from=2, "
                    "to=0 sind Schritte, keine Positionen"},
        // Under milestones a group is one step at its position.
        ReorderCase{"group_under_a_milestone",
                    flow_language("milestone \"M\" m\nset a = 1\ngroup g:\n  set b = 2\n"
                                  "  set c = 3\nset d = 4\n"),
                    1, 2, "a d g | [m] builtin.set.a@0 builtin.set.d@1 g@2 | 3"},
        // What the flow language does not carry (a numbered milestone id, an
        // empty group title) is no loss.
        ReorderCase{"numbered_milestone_id_and_untitled_group",
                    flow_language("milestone \"A\" milestone-7\ngroup g \"\":\n  set a = 1\n"
                                  "set b = 2\n"),
                    1, 0, "b g | [milestone-7] builtin.set.b@0 g@1 | 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowCommandTest, ReorderAnswersTheWritersTextWithoutTheSnapshotsLayout) {
    const std::string snapshot =
        flow_language("// erst a\nset a = 1\n\n\n  // dann b\nset b = 2\n");
    const CommandAnswer answer = reorder(snapshot, 1, 0);
    ASSERT_TRUE(answer) << answer.error();
    auto moved = parse_dsl(snapshot);
    ASSERT_TRUE(moved);
    // With two elements, moving index 1 to 0 is the same as swapping them, so the expected text
    // can be built without the command.
    std::swap(moved->elements[0], moved->elements[1]);
    EXPECT_EQ(text_of(json::parse_json(*answer)->find("dsl")), serialize_dsl(*moved));
    // The answer equals this text, so finding no "//" in it shows that the comments of the
    // snapshot are gone from the answer as well.
    EXPECT_EQ(serialize_dsl(*moved).find("//"), std::string::npos);
}

TEST_F(FlowCommandTest, ReorderReadsOnlyFlowLanguage) {
    const std::string json_flow = R"({"id": "j", "version": "1", "elements": []})";
    // The expected message is taken from the parser itself, so the test fixes just the prefix and
    // that the parser's text is passed on unchanged. The analysis tests below do accept JSON
    // flows.
    const auto error = parse_dsl(json_flow);
    ASSERT_FALSE(error);
    EXPECT_EQ(reorder(json_flow, 0, 0),
              CommandAnswer(std::unexpected("DSL parse error: " + error.error().message())));
}

TEST_F(FlowCommandTest, ReorderErrorsFollowTheConfiguredLanguage) {
    // Replaces the "en" set by the fixture. The next command on the same app already answers in
    // German, and just the leading words change: the detail after the colon is the same in both
    // languages.
    ASSERT_TRUE(set_lang(home_.env(), "de", nullptr));
    EXPECT_EQ(shown(reorder(four, 0, 4)),
              "error: Umsortieren fehlgeschlagen: reorder außerhalb der Grenzen: len=4, from=0, "
              "to=4");
}

// ---------------------------------------------------------------- analysis

std::string json_flow(const std::string& elements) {
    // The elements are inserted as they are, so several have to be joined with commas by the
    // caller.
    return R"({"id": "j", "version": "1", "elements": [)" + elements + "]}";
}

// The entry contract is what reads keys here. Its field `k` is required and can be reported; `opt`
// is not required, and no expected answer lists it although nothing sets it.
const std::string needs_k =
    R"({"kind": "set", "id": "needs", "key": "x", "value": 1,)"
    R"( "entry": {"fields": [{"key": "k", "required": true}, {"key": "opt", "required": false}]}})";
const std::string sets_k = R"({"kind": "set", "id": "sets", "key": "k", "value": 2})";

// A producer counts just for what comes after it. With needs before sets, k is reported although
// the flow sets it later; the other order leaves nothing to report.
TEST_F(FlowCommandTest, AnalysisFindsAKeyReadBeforeItsProducer) {
    EXPECT_EQ(analyze_text(json_flow(needs_k + ", " + sets_k)),
              CommandAnswer(R"([{"element_id":"needs","key":"k","kind":"MissingProducer"}])"));
    EXPECT_EQ(analyze_text(json_flow(sets_k + ", " + needs_k)), CommandAnswer("[]"));
}

// Both branches set k, so it is there whichever one runs, and the element after the if is not
// reported. The condition itself reads mode, which nothing provides, so the one finding names the
// if.
TEST_F(FlowCommandTest, AnalysisCountsWhatBothBranchesOfAnIfProduce) {
    const std::string branches =
        R"({"kind": "if", "id": "branch",)"
        R"( "condition": {"op": "==", "left": {"key": "mode"}, "right": {"value": 1}},)"
        R"( "then": [)" +
        sets_k + R"(], "else": [{"kind": "set", "id": "too", "key": "k", "value": 3}]})";
    EXPECT_EQ(analyze_text(json_flow(branches + ", " + needs_k)),
              CommandAnswer(R"([{"element_id":"branch","key":"mode","kind":"MissingProducer"}])"));
}

TEST_F(FlowCommandTest, AnalysisReadsTheFlowForRunning) {
    // Milestone markers play no part: one without its title is skipped.
    EXPECT_EQ(analyze_text(json_flow(R"({"kind": "no-op"}, )" + needs_k)),
              CommandAnswer(R"([{"element_id":"needs","key":"k","kind":"MissingProducer"}])"));
    // A milestone line without an id does not disturb the analysis either, and a lone set with a
    // literal value reads no key.
    EXPECT_EQ(analyze_text(flow_language("milestone \"M\"\nset k = 1\n")), CommandAnswer("[]"));
}

TEST_F(FlowCommandTest, AnalysisAnswersTheReadingAndParsingErrors) {
    EXPECT_EQ(analyze_path((home_.path() / "missing.velm").string()),
              CommandAnswer(std::unexpected(
                  std::string("Cannot read file: No such file or directory (os error 2)"))));
    // The set has no key. Only the start of the message is compared, as the rest is the parser's
    // own detail.
    const CommandAnswer dsl = analyze_text(flow_language("set = 1\n"));
    ASSERT_FALSE(dsl);
    EXPECT_TRUE(dsl.error().starts_with("DSL parse error: element ")) << dsl.error();
    // The capital F keeps this from being taken as flow language, so it is read as JSON and fails
    // with that reader's error instead.
    const CommandAnswer json = analyze_text("Flow f 1\n");
    ASSERT_FALSE(json);
    EXPECT_TRUE(json.error().starts_with("Parse error: invalid JSON: ")) << json.error();
}

} // namespace
} // namespace velk::app
