// Flow analysis: keys that an element needs before anything produced them.

#include "engine_fakes.hpp"
#include "velk/core/analysis.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

using engine_test::group_of;
using engine_test::int_v;
using engine_test::key_equals;
using engine_test::requires_key;
using engine_test::set_element;
using engine_test::str_v;
using engine_test::text_await;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The findings as "element_id: key".
std::vector<std::string> findings(std::vector<Element> elements) {
    // Keeps the order in which the analysis reports, and repeats too, so callers can check
    // sequence and duplicates with ElementsAre.
    std::vector<std::string> out;
    for (const AnalysisItem& item : analyze_elements(new_flow("f", "1", std::move(elements)))) {
        // The kind is checked here because the text built below leaves it out. EXPECT lets the
        // loop go on, so the list stays complete after a mismatch.
        EXPECT_EQ(item.kind, AnalysisKind::MissingProducer);
        out.push_back(item.element_id + ": " + item.key);
    }
    return out;
}

// Serves as the probe in these tests: it appears in the findings exactly when its key was not
// produced before it.
Element get(std::string id, std::string key) {
    return new_element(std::move(id), kind::Get{std::move(key)});
}

// The value is a plain Int, so this element adds a product without needing a key of its own.
Element set(std::string id, std::string key) {
    return set_element(std::move(id), std::move(key), int_v(1));
}

// Leaving out the else-branch gives an empty list, which the analysis treats as a branch that
// produces nothing.
Element if_else(std::string id, Condition condition, std::vector<Element> then_branch,
                std::vector<Element> else_branch = {}) {
    return new_element(std::move(id),
                       kind::If{std::move(condition), make_element_list(std::move(then_branch)),
                                make_element_list(std::move(else_branch))});
}

// The loop itself needs `source`; `item` names the key that the body may read on each pass.
Element for_each(std::string id, std::string source, std::string item, std::vector<Element> body) {
    return new_element(std::move(id), kind::ForEach{std::move(source), std::move(item),
                                                    make_element_list(std::move(body))});
}

// The function hands its context back unchanged. For the analysis, needs and products come from
// the entry and exit schemas a test attaches afterwards.
Element step(std::string id) {
    return new_step_element(std::move(id), "noop",
                            make_step_fn([](VelkValue c) -> StepResult { return c; }));
}

Condition compare(Operand left, Operand right) {
    return Condition{Compare{CompareOp::Eq, std::move(left), std::move(right)}};
}

TEST(Analysis, FlowWithoutElementsHasNoFindings) {
    EXPECT_THAT(findings({}), IsEmpty());
}

// Builds the flow by hand, since findings() offers no way to add an entry default. Although "name"
// has the default "Ada", the Get that reads it is still reported.
TEST(Analysis, EntryDefaultsDoNotCountAsProduced) {
    Flow flow = new_flow("f", "1", {get("first", "name")});
    flow.entry.emplace_back("name", str_v("Ada"));
    EXPECT_EQ(analyze_elements(flow),
              (std::vector<AnalysisItem>{{"first", "name", AnalysisKind::MissingProducer}}));
}

// Position decides: the same Set and Get pass in one order and give a finding in the other. A text
// await counts as a producer just as a Set does.
TEST(Analysis, OnlyEarlierElementsProduce) {
    EXPECT_THAT(findings({set("s", "x"), get("g", "x")}), IsEmpty());
    EXPECT_THAT(findings({get("g", "x"), set("s", "x")}), ElementsAre("g: x"));
    EXPECT_THAT(findings({text_await("a", "answer"), get("g", "answer")}), IsEmpty());
}

// Neither direction is covered: producing the parent "a" does not satisfy "a.b", and producing
// "a.b" does not satisfy "a".
TEST(Analysis, KeysMatchOnlyWhole) {
    EXPECT_THAT(findings({set("s", "a"), get("g", "a.b")}), ElementsAre("g: a.b"));
    EXPECT_THAT(findings({set("s", "a.b"), get("g", "a")}), ElementsAre("g: a"));
}

// "copy" takes its value from "elsewhere", which no element produces, yet this yields no finding.
// References inside a Set's value are therefore not counted as needs, and the target key is
// produced all the same.
TEST(Analysis, EverySetProducesWhateverItsValue) {
    Element copy = set_element("copy", "x", VelkValue::ctx_ref("elsewhere"));
    Element appended = new_element("append", kind::Set{"y", int_v(1), true});
    EXPECT_THAT(findings({std::move(copy), std::move(appended), get("gx", "x"), get("gy", "y")}),
                IsEmpty());
}

// The finding carries the id of the If, not of a branch element. The literal "ja" appears in
// neither result.
TEST(Analysis, ConditionKeysAreNeededLiteralsAreNot) {
    EXPECT_THAT(
        findings({text_await("a", "answer"), if_else("if", key_equals("answer", str_v("ja")), {})}),
        IsEmpty());
    EXPECT_THAT(findings({if_else("if", key_equals("answer", str_v("ja")), {})}),
                ElementsAre("if: answer"));
}

// Visiting order is a, b, c, d, e, a. The Set before the If produces c, so it drops out; the two
// literals are passed over; a is listed twice because repeats within one condition are kept.
TEST(Analysis, ConditionKeysComeDepthFirstLeftBeforeRight) {
    // (a == b and (lit == c or d == lit)) or e == a
    Condition inner_or{Or{{compare(Operand::literal(int_v(1)), Operand::key("c")),
                           compare(Operand::key("d"), Operand::literal(int_v(2)))}}};
    Condition left_and{And{{compare(Operand::key("a"), Operand::key("b")), std::move(inner_or)}}};
    Condition whole{Or{{std::move(left_and), compare(Operand::key("e"), Operand::key("a"))}}};
    EXPECT_THAT(findings({set("s", "c"), if_else("if", std::move(whole), {})}),
                ElementsAre("if: a", "if: b", "if: d", "if: e", "if: a"));
}

// "flag" is set first so that the condition adds no finding of its own and only y is in question.
// The rule is an intersection: {y} with {} or with {z} leaves nothing, while {y} with {y} leaves
// y, even when one branch uses a Set and the other an await.
TEST(Analysis, AfterAnIfOnlyKeysOfBothBranchesCount) {
    struct Case {
        const char* what;
        std::vector<Element> then_branch;
        std::vector<Element> else_branch;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"then only", {set("t", "y")}, {}, {"g: y"}});
    cases.push_back({"else only", {}, {set("e", "y")}, {"g: y"}});
    cases.push_back({"both", {set("t", "y")}, {text_await("e", "y")}, {}});
    cases.push_back({"different keys", {set("t", "y")}, {set("e", "z")}, {"g: y"}});
    // The loop variable is not const because the branches are moved out of each case, which leaves
    // them unusable after its one run.
    for (Case& c : cases) {
        EXPECT_EQ(findings({set("s", "flag"),
                            if_else("if", key_equals("flag", int_v(1)), std::move(c.then_branch),
                                    std::move(c.else_branch)),
                            get("g", "y")}),
                  c.expected)
            << c.what;
    }
}

// "tg" is satisfied by the Set ahead of it in its own branch. "k" is left unproduced, which also
// shows that the condition is reported before the branch contents.
TEST(Analysis, BranchesStartFromTheSameStateAndDoNotSeeEachOther) {
    // The else-branch must not see what the then-branch produced.
    EXPECT_THAT(findings({if_else("if", key_equals("k", int_v(1)), {set("t", "x"), get("tg", "x")},
                                  {get("eg", "x")})}),
                ElementsAre("if: k", "eg: x"));
}

// Works from the inside out: both inner branches set y, so the inner If produces y for the outer
// then-branch. The outer else-branch sets y as well, so y survives the outer If and "g" finds it.
TEST(Analysis, NestedIfProducesForTheOuterBranchOnlyWhenBothInnerBranchesDo) {
    Element inner = if_else("inner", key_equals("k", int_v(1)), {set("a", "y")}, {set("b", "y")});
    Element outer_then =
        if_else("outer", key_equals("k", int_v(2)), {std::move(inner)}, {set("c", "y")});
    EXPECT_THAT(findings({set("s", "k"), std::move(outer_then), get("g", "y")}), IsEmpty());
}

// The item key is visible to the body but gone after the loop, as is "total" set inside it. In the
// other direction nothing is cut off: the body sees keys produced before the loop.
TEST(Analysis, LoopBodyProductsStayInsideTheLoop) {
    EXPECT_THAT(findings({for_each("loop", "items", "item", {get("body", "item")})}),
                ElementsAre("loop: items"));
    EXPECT_THAT(
        findings({set("s", "items"), for_each("loop", "items", "item", {set("inner", "total")}),
                  get("after_item", "item"), get("after_total", "total")}),
        ElementsAre("after_item: item", "after_total: total"));
    EXPECT_THAT(findings({set("s", "total"), set("s2", "items"),
                          for_each("loop", "items", "item", {get("body", "total")})}),
                IsEmpty());
}

// Unlike a loop, a group passes its products on to what follows. Order still holds inside it, so a
// child Get is not helped by a Set after the group.
TEST(Analysis, GroupChildrenProduceForLaterElements) {
    EXPECT_THAT(findings({group_of("g", {set("inner", "z")}), get("later", "z")}), IsEmpty());
    EXPECT_THAT(findings({group_of("g", {get("inner", "z")}), set("later", "z")}),
                ElementsAre("inner: z"));
}

// The step's entry key becomes a need and its exit key a product, so "later" is satisfied even
// though "amount" was reported.
TEST(Analysis, StepsAndConnectsNeedAndProduceOnlyThroughTheirSchemas) {
    Element compute = step("builtin.compute");
    compute.entry = requires_key("amount");
    compute.exit = requires_key("total");
    EXPECT_THAT(findings({std::move(compute), get("later", "total")}),
                ElementsAre("builtin.compute: amount"));

    // The connect element has no schemas. It names "in.txt" as its source and "text" as its
    // target, yet the first is not reported as needed and the second does not count as produced.
    Element call = new_connect_element("connect.file_read.text",
                                       effect::FileRead{"in.txt", "text", std::nullopt});
    EXPECT_THAT(findings({std::move(call), get("later", "text")}), ElementsAre("later: text"));
}

// Only the key is filled in, so the rule keeps its default of not being required. In the entry
// schema it raises no need, and in the exit schema it yields no product.
TEST(Analysis, OnlyRequiredRulesOfSchemasCount) {
    FieldRule optional_rule;
    optional_rule.key = "maybe";
    Element compute = step("c");
    compute.entry = ValidationSchema{{optional_rule}};
    compute.exit = ValidationSchema{{optional_rule}};
    EXPECT_THAT(findings({std::move(compute), get("later", "maybe")}), ElementsAre("later: maybe"));
}

// The Get's own need is checked before its exit schema takes effect, so it cannot satisfy itself.
// The reported element still produces x for "later".
TEST(Analysis, ExitSchemaProducesOnlyAfterTheElementItself) {
    Element g = get("g", "x");
    g.exit = requires_key("x");
    EXPECT_THAT(findings({std::move(g), get("later", "x")}), ElementsAre("g: x"));
}

// Reporting a key does not make it count as produced: "k" is listed for both the entry schema and
// the Get, and "pre" once for the loop and again for the If.
TEST(Analysis, FindingsOfOneElementComeEntryThenKindThenNestedAndAreNotMerged) {
    Element twice = get("twice", "k");
    twice.entry = requires_key("k");

    Element loop = for_each("loop", "src", "it", {get("body", "z")});
    loop.entry = requires_key("pre");

    Element branch =
        if_else("if", key_equals("c", int_v(1)), {get("then", "t")}, {get("else", "e")});
    branch.entry = requires_key("pre");

    EXPECT_THAT(findings({std::move(twice), std::move(loop), std::move(branch)}),
                ElementsAre("twice: k", "twice: k", "loop: pre", "loop: src", "body: z", "if: pre",
                            "if: c", "then: t", "else: e"));
}

// "unknown" is never produced but raises no finding. The guarded Set also counts as a full
// producer of x, whatever its condition would decide.
TEST(Analysis, ApplicabilityConditionsAreNotExamined) {
    Element guarded = element_with_when(set("s", "x"), key_equals("unknown", int_v(1)));
    EXPECT_THAT(findings({std::move(guarded), get("g", "x")}), IsEmpty());
}

} // namespace
} // namespace velk
