// The exact answer text of "open_flow" for a few flows that together use
// every part of the view: milestones, loose elements, top-level groups,
// steps sharing an id, markers, both file forms, the reading of a JSON flow
// without its markers. The steps are made while the file is read and held
// in the sink until their turn; these texts pin down that this changes no
// byte, and a ledger of the sink that every held step is handed over or let
// go, also when the opening fails or reads a JSON flow twice.

#include "command_test_support.hpp"
#include "open_flow_test_support.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/app/flow_view.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "wire/flow_view_json.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velk::app {
namespace {

// Opens flows in two ways and checks what comes out. OpenFlowAnswer sends a flow text through the
// "open_flow" command and compares the JSON answer byte for byte, and a large generated flow is
// compared with the view built in memory. OpenFlowLedger calls open_flow directly with a
// LedgerSink, which notes each held step by ticket and records the order of handing over. Several
// flow texts are shared by both suites, so a change to one of them must be carried into the
// expected answer and the expected ledger alike.
struct AnswerCase {
    std::string name;
    std::string flow;
    std::string answer;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; with it
// a failure shows the short name and not the whole flow and answer.
void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

using OpenedFlow = testing::OpenFlowCommandTest;

// Inside this namespace, plain testing means velk::app::testing with the project's fixtures, so
// GoogleTest's own names need the leading colons.
class OpenFlowAnswer : public OpenedFlow, public ::testing::WithParamInterface<AnswerCase> {};

// The answer is asserted before it is dereferenced, and a failed opening prints its error.
TEST_P(OpenFlowAnswer, IsTheViewByteForByte) {
    const CommandAnswer answer = open_text(GetParam().flow);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, GetParam().answer);
}

// With milestones present, the sections are the milestones, and the group "g" is a single step of
// category "compound" whose two children are not counted. That makes four steps: set a is 0, await
// k is 1, g is 2, if is 3. The first stands before any milestone and is therefore ungrouped. The
// second milestone has no id of its own and is answered as "milestone-1".
const std::string by_milestones = R"(flow f 1.2
  description: "Fluss"
  schemaVersion 1

set a = 1
  label "Anfang"

milestone "Eins" m1

await k "Name?"

group g "G":
  set y = 2
  set a = 3

milestone "Zwei"

if a > 1:
  set r = "ja"
else:
  set r = "nein"

exit
  r
)";

// Without milestones, the groups become the sections and their children the steps, so five are
// counted. Both "set x" share the id builtin.set.x, and both are answered with index 2, the
// position of the later one: x is 0, y is 1, x is 2. Their values stay apart, 3 in the group and 1
// outside. Group "h" has no title and shows its id instead.
const std::string by_groups = R"(flow f 2
  schemaVersion 1

set x = 1

group g "G":
  set y = [1, 2]
  set x = 3

compose-dict c:
  x as wert

group h:
  await s "Farbe?" select [Rot:red, Blau:blue]

exit
  c
  x
)";

// The two no-op elements turn into section headers, so six elements give four steps. The set and
// the if share the id "a" but keep their own indexes 0 and 3, unlike the repeated ids of a view by
// groups. The answer also normalises values: the keys of b's value come out sorted, "y": 20
// becomes 20.0, and the entry field gains null for each member it lacks.
const std::string json_by_markers =
    R"({"id": "j", "version": "1", "description": "J", "elements": [)"
    R"({"kind": "set", "id": "a", "key": "a", "value": 1, "x": 0.1, "y": 20},)"
    R"({"kind": "no-op", "title": "Eins"},)"
    R"({"kind": "set", "id": "b", "key": "b", "value": {"z": 1, "a": [true, null]},)"
    R"( "entry": {"fields": [{"key": "a", "required": true}]}},)"
    R"({"kind": "await", "id": "ask", "key": "k", "request": "Welche?", "type": "select",)"
    R"( "options": ["rot", "blau"]},)"
    R"({"kind": "no-op", "id": "m2", "title": "Zwei", "description": "Z"},)"
    R"({"kind": "if", "id": "a", "condition": {"op": ">", "left": {"key": "n"},)"
    R"( "right": {"value": 3}}, "then": [], "else": []}]})";

// Holds a titled marker and a group; the answer is divided by the group, and the marker appears
// neither as a section nor as a step. The id "b" occurs at positions 0 and 1, and both steps are
// answered with index 1. "elements" comes before "version" and "id", so steps are read before the
// flow's own id is known. The empty request of "c" stays an empty title and does not become null.
const std::string json_by_groups =
    R"({"elements": [{"kind": "set", "id": "b", "key": "a", "value": 1},)"
    R"({"kind": "no-op", "title": "Eins"},)"
    R"({"kind": "group", "id": "g", "description": "Teil", "elements": [)"
    R"({"kind": "set", "id": "b", "key": "b", "value": 2}, {"kind": "await", "id": "c", "key": "c", "request": ""}]},)"
    R"({"kind": "set", "id": "d", "key": "d", "value": "vier"}], "version": "3", "id": "jg"})";

// The marker without "title" fails the reading with markers; the flow is
// shown by its group from the reading without them.
const std::string json_untitled_marker =
    R"({"id": "ju", "version": "1", "elements": [{"kind": "set", "id": "a", "key": "a", "value": 1},)"
    R"({"kind": "no-op", "id": "m"},)"
    R"({"kind": "group", "id": "g", "elements": [{"kind": "set", "id": "b", "key": "b", "value": 2}]},)"
    R"({"kind": "set", "id": "c", "key": "c", "value": 3}]})";

// The last argument uses the case name as the test name, so names must be unique and consist of
// letters, digits or underscores. The case without elements pins that empty lists are written as
// [] and not null. "JsonWithoutMarkers" has its elements under "steps", and its "label" does not
// become a title, whereas in the flow language a label does.
INSTANTIATE_TEST_SUITE_P(Flows, OpenFlowAnswer,
                         ::testing::Values(
                             AnswerCase{
                                 "FlowLanguageByMilestones", by_milestones,
                                 R"J({"id":"f","version":"1.2","description":"Fluss","step_count":4,"groups":[{"header":{"id":"m1","title":"Eins","description":null},"steps":[{"index":1,"id":"builtin.await.k","title":"Name?","description":null,"visible":true,"category":"await-input","reads":[],"writes":[],"position":null,"entry":null,"exit":null,"param_key":"k","param_value":null,"param_request":"Name?","param_condition":null},{"index":2,"id":"g","title":"G","description":null,"visible":true,"category":"compound","reads":[],"writes":[],"position":null,"entry":null,"exit":null,"param_key":null,"param_value":null,"param_request":null,"param_condition":null}]},{"header":{"id":"milestone-1","title":"Zwei","description":null},"steps":[{"index":3,"id":"if","title":"a > 1","description":null,"visible":true,"category":"if","reads":[],"writes":[],"position":null,"entry":null,"exit":null,"param_key":null,"param_value":null,"param_request":null,"param_condition":"a > 1"}]}],"ungrouped":[{"index":0,"id":"builtin.set.a","title":"Anfang","description":null,"visible":true,"category":"set","reads":[],"writes":[],"position":null,"entry":null,"exit":null,"param_key":"a","param_value":1,"param_request":null,"param_condition":null}],"exit_keys":["r"]})J"},
                             AnswerCase{"FlowLanguageByGroups", by_groups,
                                        R"J({"id":"f","version":"2","description":null,"step_count":5,"groups":[{"header":{"id":"g","title":"G","description":null},"steps":[{"index":1,"id":"builtin.set.y","title":null,"description":null,"visible":true,"category":"set","reads":[],"writes":[],"position":null,"entry":null,"exit":null,"param_key":"y","param_value":[1,2],"param_request":null,"param_condition":null},{"index":2,"id":"builtin.set.x","title":null,"description":null,"visible":true,"category":"set","reads":[],"writes":[],"position":null,"entry":null,"exit":null,"param_key":"x","param_value":3,"param_request":null,"param_condition":null}]},{"header":{"id":"h","title":"h","description":null},"steps":[{"index":4,"id":"builtin.await.s","title":"Farbe?","description":null,"visible":true,"category":"await-input","reads":[],"writes":[],"position":null,"entry":null,"exit":null,"param_key":"s","param_value":null,"param_request":"Farbe?","param_condition":null}]}],"ungrouped":[{"index":2,"id":"builtin.set.x","title":null,"description":null,"visible":true,"category":"set","reads":[],"writes":[],"position":null,"entry":null,"exit":null,"param_key":"x","param_value":1,"param_request":null,"param_condition":null},{"index":3,"id":"builtin.compose_dict.c","title":"Compose Dict","description":null,"visible":true,"category":"compose-dict","reads":[],"writes":[],"position":null,"entry":null,"exit":null,"param_key":null,"param_value":null,"param_request":null,"param_condition":null}],"exit_keys":["c","x"]})J"},
                             AnswerCase{
                                 "FlowLanguageWithoutElements", "flow e 1\n  schemaVersion 1\n",
                                 R"J({"id":"e","version":"1","description":null,"step_count":0,"groups":[],"ungrouped":[],"exit_keys":[]})J"},
                             AnswerCase{
                                 "JsonByMarkers", json_by_markers,
                                 R"J({"id":"j","version":"1","description":"J","step_count":4,"groups":[{"header":{"id":"noop-1","title":"Eins","description":null},"steps":[{"index":1,"id":"b","title":null,"description":null,"visible":true,"category":"set","reads":[],"writes":["b"],"position":null,"entry":{"fields":[{"contains":null,"key":"a","max":null,"min":null,"min_len":null,"required":true,"type":null}]},"exit":{"fields":[{"contains":null,"key":"b","max":null,"min":null,"min_len":null,"required":true,"type":null}]},"param_key":"b","param_value":{"a":[true,null],"z":1},"param_request":null,"param_condition":null},{"index":2,"id":"ask","title":"Welche?","description":null,"visible":true,"category":"await-input","reads":[],"writes":["k"],"position":null,"entry":null,"exit":{"fields":[{"contains":null,"key":"k","max":null,"min":null,"min_len":null,"required":true,"type":null}]},"param_key":"k","param_value":null,"param_request":"Welche?","param_condition":null}]},{"header":{"id":"m2","title":"Zwei","description":"Z"},"steps":[{"index":3,"id":"a","title":"n > 3","description":null,"visible":true,"category":"if","reads":[],"writes":[],"position":null,"entry":null,"exit":null,"param_key":null,"param_value":null,"param_request":null,"param_condition":"n > 3"}]}],"ungrouped":[{"index":0,"id":"a","title":null,"description":null,"visible":true,"category":"set","reads":[],"writes":["a"],"position":[0.1,20.0],"entry":null,"exit":{"fields":[{"contains":null,"key":"a","max":null,"min":null,"min_len":null,"required":true,"type":null}]},"param_key":"a","param_value":1,"param_request":null,"param_condition":null}],"exit_keys":[]})J"},
                             AnswerCase{
                                 "JsonByGroups", json_by_groups,
                                 R"J({"id":"jg","version":"3","description":null,"step_count":4,"groups":[{"header":{"id":"g","title":"g","description":"Teil"},"steps":[{"index":1,"id":"b","title":null,"description":null,"visible":true,"category":"set","reads":[],"writes":["b"],"position":null,"entry":null,"exit":{"fields":[{"contains":null,"key":"b","max":null,"min":null,"min_len":null,"required":true,"type":null}]},"param_key":"b","param_value":2,"param_request":null,"param_condition":null},{"index":2,"id":"c","title":"","description":null,"visible":true,"category":"await-input","reads":[],"writes":["c"],"position":null,"entry":null,"exit":{"fields":[{"contains":null,"key":"c","max":null,"min":null,"min_len":null,"required":true,"type":null}]},"param_key":"c","param_value":null,"param_request":"","param_condition":null}]}],"ungrouped":[{"index":1,"id":"b","title":null,"description":null,"visible":true,"category":"set","reads":[],"writes":["a"],"position":null,"entry":null,"exit":{"fields":[{"contains":null,"key":"a","max":null,"min":null,"min_len":null,"required":true,"type":null}]},"param_key":"a","param_value":1,"param_request":null,"param_condition":null},{"index":3,"id":"d","title":null,"description":null,"visible":true,"category":"set","reads":[],"writes":["d"],"position":null,"entry":null,"exit":{"fields":[{"contains":null,"key":"d","max":null,"min":null,"min_len":null,"required":true,"type":null}]},"param_key":"d","param_value":"vier","param_request":null,"param_condition":null}],"exit_keys":[]})J"},
                             AnswerCase{"JsonUntitledMarkerAndGroup", json_untitled_marker,
                                        R"J({"id":"ju","version":"1","description":null,"step_count":3,"groups":[{"header":{"id":"g","title":"g","description":null},"steps":[{"index":1,"id":"b","title":null,"description":null,"visible":true,"category":"set","reads":[],"writes":["b"],"position":null,"entry":null,"exit":{"fields":[{"contains":null,"key":"b","max":null,"min":null,"min_len":null,"required":true,"type":null}]},"param_key":"b","param_value":2,"param_request":null,"param_condition":null}]}],"ungrouped":[{"index":0,"id":"a","title":null,"description":null,"visible":true,"category":"set","reads":[],"writes":["a"],"position":null,"entry":null,"exit":{"fields":[{"contains":null,"key":"a","max":null,"min":null,"min_len":null,"required":true,"type":null}]},"param_key":"a","param_value":1,"param_request":null,"param_condition":null},{"index":2,"id":"c","title":null,"description":null,"visible":true,"category":"set","reads":[],"writes":["c"],"position":null,"entry":null,"exit":{"fields":[{"contains":null,"key":"c","max":null,"min":null,"min_len":null,"required":true,"type":null}]},"param_key":"c","param_value":3,"param_request":null,"param_condition":null}],"exit_keys":[]})J"},
                             AnswerCase{
                                 "JsonWithoutMarkers",
                                 R"({"id": "p", "version": "1", "steps": [{"kind": "set", "id": "a", "key": "a", "value": 1.5},)"
                                 R"({"kind": "set", "id": "b", "key": "b", "value": "x", "label": "B"}]})",
                                 R"J({"id":"p","version":"1","description":null,"step_count":2,"groups":[],"ungrouped":[{"index":0,"id":"a","title":null,"description":null,"visible":true,"category":"set","reads":[],"writes":["a"],"position":null,"entry":null,"exit":{"fields":[{"contains":null,"key":"a","max":null,"min":null,"min_len":null,"required":true,"type":null}]},"param_key":"a","param_value":1.5,"param_request":null,"param_condition":null},{"index":1,"id":"b","title":null,"description":null,"visible":true,"category":"set","reads":[],"writes":["b"],"position":null,"entry":null,"exit":{"fields":[{"contains":null,"key":"b","max":null,"min":null,"min_len":null,"required":true,"type":null}]},"param_key":"b","param_value":"x","param_request":null,"param_condition":null}],"exit_keys":[]})J"}),
                         [](const auto& info) { return info.param.name; });

// A flow whose held steps fill several blocks, one step larger than a block:
// the answer is still the whole view as the in-memory path writes it.
TEST_F(OpenedFlow, LargeFlowAnswerIsTheWholeViewWritten) {
    // The loop yields 6000 small steps of 400 characters each, about 2.4 million bytes of values,
    // plus one huge step.
    std::string flow = "flow big 1\n  schemaVersion 1\n";
    const std::string filler(400, 'x');
    for (int i = 0; i < 6000; ++i) {
        // True for i = 10, 1010 and so on up to 5010, which gives six milestones; v0 to v9 come
        // before the first and stay ungrouped.
        if (i % 1000 == 10)
            flow += "milestone \"Teil " + std::to_string(i) + "\"\n";
        flow += "set v" + std::to_string(i) + " = \"" + filler + "\"\n";
        // 3 << 20 is 3145728 characters in one value. It follows v2500, so it lies in the middle
        // of the section "Teil 2010", with smaller steps held before and after it.
        if (i == 2500)
            flow += "set huge = \"" + std::string(std::size_t{3} << 20, 'y') + "\"\n";
    }
    // The reference answer takes the other way: the whole document is parsed into memory, turned
    // into a view and written at once, without a sink.
    const auto document = parse_dsl(flow);
    ASSERT_TRUE(document) << document.error().message();
    json::JsonWriter whole;
    write_flow_view(whole, build_milestone_view(*document));
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts of several megabytes
    // on a failure.
    EXPECT_TRUE(open_text(flow) == whole.text());
}

// Keeps account of what open_flow holds in it and hands over.
class LedgerSink final : public FlowViewSink {
public:
    // Keeps only the id of the step under a fresh ticket. The number stored and the number
    // returned are the same, since next_ is raised only after its value has been taken.
    StepTicket hold(StepInfo step) override {
        held_.emplace(next_, std::move(step.id));
        return {.value = next_++};
    }
    // The frame's content is ignored; its count is enough to show whether an answer was begun.
    void frame(FlowView) override { ++frames_; }
    // Sections are written as "| id: ", while sections_done writes a bare "| ", so what follows
    // the last bar in the record are the ungrouped steps.
    void section(GroupHeader header) override { handed_ += "| " + header.id + ": "; }
    void sections_done() override { handed_ += "| "; }
    // The index comes with the handing over and not with hold, as a repeated id can change it
    // later: in by_groups two different tickets are both handed over as builtin.set.x@2. at()
    // throws std::out_of_range for a ticket that is unknown or already used up, so a step cannot
    // be handed over twice unnoticed.
    void step(StepTicket ticket, std::uint64_t index) override {
        handed_ += held_.at(ticket.value) + "@" + std::to_string(index) + " ";
        held_.erase(ticket.value);
    }
    // Erasing an absent key does nothing in std::map, so letting go of a ticket twice is not
    // noticed here, unlike handing it over twice.
    void let_go(StepTicket ticket) override { held_.erase(ticket.value); }
    // next_ is not reset, so tickets given out after a drop cannot be confused with earlier ones.
    void drop_held() override { held_.clear(); }

    // The steps in the order handed over, with the sections' ids.
    [[nodiscard]] const std::string& handed() const noexcept { return handed_; }
    [[nodiscard]] int frames() const noexcept { return frames_; }
    [[nodiscard]] std::size_t still_held() const noexcept { return held_.size(); }

private:
    // Tickets that were neither handed over, let go nor dropped; it must be empty once open_flow
    // has returned.
    std::map<std::uint64_t, std::string> held_;
    std::uint64_t next_ = 0;
    std::string handed_;
    int frames_ = 0;
};

// The text in handed follows LedgerSink's notation: "| g: b@1 | a@0 c@2 " means section g with
// step b at index 1, then the ungrouped a and c. The blank after each step is part of it.
struct LedgerCase {
    std::string name;
    std::string flow;
    // Empty when the opening fails.
    std::string handed;
};

void PrintTo(const LedgerCase& c, std::ostream* out) {
    *out << c.name;
}

// Derives from AppTest directly, since these tests call open_flow with their own sink and do not
// go through the command.
class OpenFlowLedger : public testing::AppTest, public ::testing::WithParamInterface<LedgerCase> {
protected:
    // The menu has to exist before the test body runs, which dereferences app_.menu() to pass the
    // document items.
    OpenFlowLedger() { app_.build_menu(); }
};

TEST_P(OpenFlowLedger, LeavesNothingHeld) {
    // JSON flows are stored under this name too, so the form has to be recognised from the text
    // and not from the file's extension.
    const auto path = home_.path() / "flow.velm";
    testing::write_file(path, GetParam().flow);
    LedgerSink sink;
    const auto opened = open_flow(home_.env(), path.string(), app_.menu()->doc_items, sink);
    // An empty expectation stands for a failed opening. The next check then demands that nothing
    // was handed over before the failure, so no partial view gets out.
    EXPECT_EQ(opened.has_value(), !GetParam().handed.empty());
    EXPECT_EQ(sink.handed(), GetParam().handed);
    // A successful opening sends exactly one frame, even when a JSON flow is read twice; a failed
    // one sends none.
    EXPECT_EQ(sink.frames(), opened ? 1 : 0);
    // Checked for failures as well: steps held before the error must have been let go or dropped
    // by the time open_flow returns.
    EXPECT_EQ(sink.still_held(), 0U);
}

// Sections are handed over before the ungrouped steps, so in by_milestones builtin.set.a@0 comes
// last although it was read first. The failing flows put valid elements ahead of the faulty one,
// "set = 3" without a key or the kind "x", so that something is already held when the error
// occurs.
INSTANTIATE_TEST_SUITE_P(
    Flows, OpenFlowLedger,
    ::testing::Values(
        // The group's children were held for the group view as well.
        LedgerCase{"FlowLanguageByMilestones", by_milestones,
                   "| m1: builtin.await.k@1 g@2 | milestone-1: if@3 | builtin.set.a@0 "},
        LedgerCase{"FlowLanguageByGroups", by_groups,
                   "| g: builtin.set.y@1 builtin.set.x@2 | h: builtin.await.s@4 | builtin.set.x@2 "
                   "builtin.compose_dict.c@3 "},
        // The first reading held "a" before its marker failed; the view is the
        // second reading's alone.
        LedgerCase{"JsonUntitledMarkerAndGroup", json_untitled_marker, "| g: b@1 | a@0 c@2 "},
        LedgerCase{"FlowLanguageFailingAfterElements",
                   "flow f 1\n  schemaVersion 1\nset a = 1\nset b = 2\nset = 3\n", ""},
        LedgerCase{"JsonFailingAfterElements",
                   R"({"id": "f", "version": "1", "elements": [{"kind": "set", "key": "a",)"
                   R"( "value": 1}, {"kind": "x"}]})",
                   ""},
        // Both readings hold "a"; the flow has no group, so the markers' error
        // is the answer.
        LedgerCase{"JsonUntitledMarkerWithoutGroup",
                   R"({"id": "f", "version": "1", "elements": [{"kind": "set", "id": "a",)"
                   R"( "key": "a", "value": 1}, {"kind": "no-op"}]})",
                   ""}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace velk::app
