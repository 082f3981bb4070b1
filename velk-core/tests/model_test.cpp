// The constructors of the flow model and the sharing of element parts.

#include "engine_fakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace velk::engine_test {
namespace {

using ::testing::IsEmpty;

// Shared baseline for the constructor tests. It leaves out id, title and kind, because those
// depend on the constructor that was called. Every optional part must be unset, not merely empty,
// so a constructor that fills one in by itself shows up here.
void expect_defaults(const Element& e) {
    EXPECT_TRUE(std::holds_alternative<fault::Strict>(e.fault));
    EXPECT_FALSE(e.applicable_when.has_value());
    EXPECT_FALSE(e.entry.has_value());
    EXPECT_FALSE(e.exit.has_value());
    EXPECT_FALSE(e.position.has_value());
    EXPECT_FALSE(e.label.has_value());
    EXPECT_FALSE(e.dsl_form.has_value());
    EXPECT_THAT(e.reads, IsEmpty());
    EXPECT_THAT(e.writes, IsEmpty());
    EXPECT_THAT(e.docs, IsEmpty());
    EXPECT_EQ(e.description, "");
}

// The id carries a blank on both sides and the version has a suffix, so any trimming or version
// parsing inside new_flow would change them and fail the test. The entry and exit lists must start
// out empty and are not derived from the elements passed in.
TEST(Model, NewFlowHasNoDescriptionEntryOrExit) {
    const Flow flow = new_flow(" id ", "1.0-beta", {set_element("a", "a", int_v(1))});
    EXPECT_EQ(flow.id, " id ");
    EXPECT_EQ(flow.version, "1.0-beta");
    EXPECT_FALSE(flow.description.has_value());
    EXPECT_THAT(flow.entry, IsEmpty());
    EXPECT_THAT(flow.exit, IsEmpty());
}

// Covers the general constructor and the three that build on a step, an effect or a list of
// bindings. The title is checked apart from the shared defaults, since only new_element leaves it
// empty; the other three set one, as the tests below show.
TEST(Model, ConstructorsStartFromTheElementDefaults) {
    expect_defaults(new_element("x", kind::Get{"k"}));
    expect_defaults(new_step_element("builtin.arithmetic.t", "arithmetic",
                                     make_step_fn([](VelkValue c) -> StepResult { return c; })));
    expect_defaults(new_connect_element("c", effect::Embed{"t", "query", "v"}));
    expect_defaults(new_let_element({}));
    const Element plain = new_element("x", kind::Get{"k"});
    EXPECT_EQ(plain.title, "");
}

// Id and title are separate arguments, and neither is derived from the other: the source suffix
// "items" stays in the id and does not reach the title.
TEST(Model, StepElementIsTitledWithTheStepName) {
    const Element e = new_step_element("builtin.aggregate_sum.items", "aggregate_sum",
                                       make_step_fn([](VelkValue c) -> StepResult { return c; }));
    EXPECT_EQ(e.id, "builtin.aggregate_sum.items");
    EXPECT_EQ(e.title, "aggregate_sum");
    EXPECT_TRUE(std::holds_alternative<kind::Step>(e.kind));
}

// Default-constructed effects are enough, because the title depends on which alternative the
// EffectCall holds and not on its fields. The table is written by hand, so a new effect is covered
// only once it gets a row here.
TEST(Model, ConnectElementIsTitledWithTheEffectName) {
    const std::vector<std::pair<EffectCall, const char*>> cases{
        {effect::FileRead{}, "file_read"},
        {effect::FileWrite{}, "file_write"},
        {effect::LlmCall{}, "llm_call"},
        {effect::Whisper{}, "whisper"},
        {effect::HttpCall{}, "http_call"},
        {effect::ShellCall{}, "shell_call"},
        {effect::DbQueryOne{}, "db_query_one"},
        {effect::DbQuery{}, "db_query"},
        {effect::DbExec{}, "db_exec"},
        {effect::VectorQuery{}, "vector_query"},
        {effect::Embed{}, "embed"},
    };
    for (const auto& [call, name] : cases) {
        const Element e = new_connect_element("connect.x.y", call);
        EXPECT_EQ(e.title, name);
        EXPECT_EQ(e.id, "connect.x.y");
    }
}

TEST(Model, GroupElementTakesItsTextsFromTheBody) {
    // GroupBody is filled by position: the children, then id, title and description. Swapping two
    // of those text members would still compile, so each text is different and a mix-up fails one
    // of the checks below.
    const Element g = new_group_element(GroupBody{
        {set_element("a", "a", int_v(1))}, "g1", "Titel", "Beschreibung", GroupKind::Sequential});
    EXPECT_EQ(g.id, "g1");
    EXPECT_EQ(g.title, "Titel");
    EXPECT_EQ(g.description, "Beschreibung");
}

// Bindings are a vector of pairs and not a map, because both their order and repeated keys matter
// to the result.
struct LetCase {
    const char* name;
    std::vector<std::pair<std::string, VelkValue>> bindings;
    VelkValue context;
    VelkValue expected;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// LetCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LetCase& c, std::ostream* os) {
    *os << c.name;
}

class LetTable : public ::testing::TestWithParam<LetCase> {};

// Takes the step out of the element and calls it directly, so the result depends on the bindings
// and the context alone, with no engine run around it.
TEST_P(LetTable, WritesTheBindingsInOrder) {
    const LetCase& c = GetParam();
    const Element let = new_let_element(c.bindings);
    EXPECT_EQ(let.id, "builtin.let");
    EXPECT_EQ(let.title, "let");
    // This refers into the element, so let has to outlive every use of step.
    const StepFn& step = std::get<kind::Step>(let.kind).step;
    // The bindings stay as they were: a second call gives the same.
    for (int round = 0; round < 2; ++round) {
        const StepResult result = step.call(c.context);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(dump(*result), dump(c.expected));
    }
}

// Bindings are applied one after the other. In SharedFirstSegment, a.b = 1 creates a as {b: 1},
// and a.c = 2 must extend that dict instead of replacing it. In ReplacesANonDictOnThePath, a holds
// 5 and cannot be descended into, so {b: 1} takes its place. A context of 3 is dropped and the
// bindings start from an empty dict. The lambda at the end turns the case names into test names,
// so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Model, LetTable,
    ::testing::Values(LetCase{"Empty", {}, dict_v({{"x", int_v(1)}}), dict_v({{"x", int_v(1)}})},
                      LetCase{"SharedFirstSegment",
                              {{"a.b", int_v(1)}, {"a.c", int_v(2)}},
                              dict_v({}),
                              dict_v({{"a", dict_v({{"b", int_v(1)}, {"c", int_v(2)}})}})},
                      LetCase{"LaterBindingWins",
                              {{"k", int_v(1)}, {"k", int_v(2)}},
                              dict_v({}),
                              dict_v({{"k", int_v(2)}})},
                      LetCase{"ReplacesANonDictOnThePath",
                              {{"a.b", int_v(1)}},
                              dict_v({{"a", int_v(5)}}),
                              dict_v({{"a", dict_v({{"b", int_v(1)}})}})},
                      LetCase{"NonDictContextBecomesADict",
                              {{"k", int_v(1)}},
                              int_v(3),
                              dict_v({{"k", int_v(1)}})}),
    [](const ::testing::TestParamInfo<LetCase>& info) { return std::string(info.param.name); });

// The first context satisfies both conditions and y is written. The second has a == 1 but no b, so
// y must be absent; if the first condition were still the one in force, y would be written there
// too.
TEST(Model, ElementWithWhenReplacesTheCondition) {
    Element e = element_with_when(set_element("s", "y", int_v(1)), key_equals("a", int_v(1)));
    e = element_with_when(std::move(e), key_equals("b", int_v(2)));
    NoopObserver observer;
    // Only the second condition counts: a == 1 alone does not make it apply.
    const ElementResult result =
        execute_element_default_env(e, dict_v({{"a", int_v(1)}, {"b", int_v(2)}}), observer);
    ASSERT_NE(result.done(), nullptr);
    EXPECT_NE(get_path(result.done()->context, "y"), nullptr);
    const ElementResult skipped =
        execute_element_default_env(e, dict_v({{"a", int_v(1)}}), observer);
    // A skipped element still ends as done, with a context that lacks y. Skipping is therefore
    // told apart by the context and not by the kind of result.
    ASSERT_NE(skipped.done(), nullptr);
    EXPECT_EQ(get_path(skipped.done()->context, "y"), nullptr);
}

TEST(Model, ChoiceOptionFromOneText) {
    EXPECT_EQ(new_choice_option("Ja"), (ChoiceOption{"Ja", "Ja"}));
}

// Equal pointers show that the copy refers to the same branch list and not to an equal one. An And
// without parts holds, so the then branch runs and writes y = 1.
TEST(Model, CopiesShareBranchListsAndStepsAndOutliveTheOriginal) {
    auto original = std::make_unique<Element>(new_element(
        "if", kind::If{Condition{And{}}, make_element_list({set_element("t", "y", int_v(1))}),
                       make_element_list({})}));
    const Element copy = *original;
    EXPECT_EQ(std::get<kind::If>(copy.kind).then_branch.get(),
              std::get<kind::If>(original->kind).then_branch.get());
    // The original has to be gone before the run, so that the branch is reached through the copy's
    // own share of the list.
    original.reset();

    NoopObserver observer;
    const ElementResult result = execute_element_default_env(copy, dict_v({}), observer);
    ASSERT_NE(result.done(), nullptr);
    EXPECT_EQ(dump(result.done()->context), dump(dict_v({{"y", int_v(1)}})));

    const Element step = new_let_element({{"k", int_v(1)}});
    const Element step_copy = step;
    EXPECT_EQ(std::get<kind::Step>(step.kind).step.body(),
              std::get<kind::Step>(step_copy.kind).step.body());
}

// The condition, the contracts, the step form and the effect are kept out of
// line; a copy owns copies of them and outlives the original.
TEST(Model, CopiesOwnTheirConditionsContractsAndEffects) {
    // The last member of this If is null. That is fine here, because the element is only copied
    // and its condition evaluated; it is never executed.
    auto original = std::make_unique<Element>(
        new_element("if", kind::If{key_equals("x", int_v(1)), make_element_list({}), nullptr}));
    original->applicable_when = key_equals("on", int_v(2));
    original->entry = ValidationSchema{{FieldRule{.key = "x", .required = true}}};
    original->dsl_form = step_form::ComposeArray{"t", {"a", "b"}};
    const Element copy = *original;
    // These compare the addresses of the held objects, not their values, so equal contents at the
    // same address would fail. They have to run before the reset below, since they dereference the
    // original.
    EXPECT_NE(&*copy.applicable_when, &*original->applicable_when);
    EXPECT_NE(&*copy.entry, &*original->entry);
    EXPECT_NE(&*std::get<kind::If>(copy.kind).condition,
              &*std::get<kind::If>(original->kind).condition);
    original.reset();

    ASSERT_TRUE(copy.applicable_when.has_value());
    EXPECT_TRUE(eval_condition(*copy.applicable_when, dict_v({{"on", int_v(2)}})));
    EXPECT_TRUE(eval_condition(std::get<kind::If>(copy.kind).condition, dict_v({{"x", int_v(1)}})));
    ASSERT_TRUE(copy.entry.has_value());
    EXPECT_EQ(copy.entry->fields.at(0).key, "x");
    // A contract that was never set must stay unset in the copy and not turn into an empty one.
    EXPECT_FALSE(copy.exit.has_value());
    ASSERT_TRUE(copy.dsl_form.has_value());
    EXPECT_EQ(std::get<step_form::ComposeArray>(*copy.dsl_form).keys,
              (std::vector<std::string>{"a", "b"}));

    const Element connect = new_connect_element("c", effect::FileRead{"in", "out", std::nullopt});
    Element connect_copy = connect;
    // Writes through the copy and then reads the first element. With a shared effect the target
    // there would have become "t" as well.
    std::get<effect::FileRead>(*std::get<kind::Connect>(connect_copy.kind).effect).target = "t";
    EXPECT_EQ(std::get<effect::FileRead>(*std::get<kind::Connect>(connect.kind).effect).target,
              "out");
}

// A StepFn may be built from a null body. Calling it gives an error result that callers handle
// like any other failed step.
TEST(Model, StepWithoutBodyFailsInsteadOfCrashing) {
    const StepFn empty(nullptr);
    const StepResult result = empty.call(dict_v({}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "execution failed: step without body");
}

} // namespace
} // namespace velk::engine_test
