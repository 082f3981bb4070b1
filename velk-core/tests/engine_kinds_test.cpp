// The bodies of get, set, await, if, for-each, step and group elements.

#include "engine_fakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace velk::engine_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ----------------------------------------------------------------- get

TEST(EngineGet, PresentKeyIsDoneEvenWhenItHoldsNull) {
    // For a get, presence is what counts: the path a.b leads to a value, and that this value is
    // null does not matter. The element only checks, so the context comes back unchanged.
    NoopObserver observer;
    const VelkValue context = dict_v({{"a", dict_v({{"b", VelkValue::null()}})}});
    const ElementResult result =
        execute_element_default_env(new_element("g", kind::Get{"a.b"}), context, observer);
    ASSERT_NE(result.done(), nullptr);
    EXPECT_EQ(dump(result.done()->context), dump(context));
}

TEST(EngineGet, AbsentKeyFailsNamingTheKey) {
    NoopObserver observer;
    const ElementResult result =
        execute_element_default_env(new_element("g", kind::Get{"x"}), dict_v({}), observer);
    EXPECT_EQ(error_text(result), "key not found: x");
}

// ----------------------------------------------------------------- set

struct SetCase {
    // Becomes the last part of the generated test name, so it has to be unique within the table
    // and may hold only letters, digits and underscores.
    const char* name;
    VelkValue context;
    // Rows that give just key and value leave the append flag off; a third member of true turns
    // the write into an append.
    kind::Set set;
    // The value expected at the set key afterwards, or the rendered error.
    std::optional<VelkValue> written;
    // Compared only when `written` is absent, so the rows that succeed can leave it out.
    const char* error = "";
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// SetCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

class SetTable : public ::testing::TestWithParam<SetCase> {};

// Runs one set element per row. A row without `written` expects a failure and compares the error
// text; any other row reads the value back from the resulting context at the key that was set.
TEST_P(SetTable, WritesOrFails) {
    const SetCase& c = GetParam();
    NoopObserver observer;
    const ElementResult result =
        execute_element_default_env(new_element("s", c.set), c.context, observer);
    if (!c.written) {
        EXPECT_EQ(error_text(result), c.error);
        // The failing rows end here, since the checks below need a done result and a value to
        // compare with.
        return;
    }
    // An ASSERT and not an EXPECT, because the next line dereferences the pointer. The streamed
    // text shows the engine's own error if the set failed unexpectedly.
    ASSERT_NE(result.done(), nullptr) << error_text(result);
    const VelkValue* at_key = get_path(result.done()->context, c.set.key);
    ASSERT_NE(at_key, nullptr);
    // Equality is judged on the rendered text, so two values that render alike count as equal.
    EXPECT_EQ(dump(*at_key), dump(*c.written));
}

// Serves as both input and expected value of its row, which shows that a reference is stored as it
// is and not resolved.
const VelkRef doc_ref{"file:///a.txt", "A"};

// A context reference is resolved before the write: dst set to ctx_ref("src.v") receives "x". If
// its path is missing, the error names that path, src.missing, and not the target dst. A template
// treats an absent name as empty text, so "Hallo $name!" becomes "Hallo !". An append creates the
// Array when the key is absent and resolves its value first, so "n=$n" with n = 2 adds "n=2". Any
// present value tried here that is not an Array is refused, even an empty List.
INSTANTIATE_TEST_SUITE_P(
    EngineSet, SetTable,
    ::testing::Values(SetCase{"Literal", dict_v({}), {"a.b", int_v(1)}, int_v(1)},
                      SetCase{"RefIsCopiedUnchanged",
                              dict_v({}),
                              {"r", VelkValue::ref(doc_ref)},
                              VelkValue::ref(doc_ref)},
                      SetCase{"CtxRefCopiesTheValue",
                              dict_v({{"src", dict_v({{"v", str_v("x")}})}}),
                              {"dst", VelkValue::ctx_ref("src.v")},
                              str_v("x")},
                      SetCase{"CtxRefToMissingPathNamesThatPath",
                              dict_v({{"src", dict_v({})}}),
                              {"dst", VelkValue::ctx_ref("src.missing")},
                              std::nullopt,
                              "key not found: src.missing"},
                      SetCase{"TemplateIsRendered",
                              dict_v({{"name", int_v(5)}}),
                              {"greeting", VelkValue::template_text("Hallo $name!")},
                              str_v("Hallo 5!")},
                      SetCase{"TemplateWithAbsentName",
                              dict_v({}),
                              {"greeting", VelkValue::template_text("Hallo $name!")},
                              str_v("Hallo !")},
                      SetCase{"AppendOnAbsentKeyWritesOneItemArray",
                              dict_v({}),
                              {"log", int_v(7), true},
                              array_v({int_v(7)})},
                      SetCase{"AppendOnArrayAddsAtTheEnd",
                              dict_v({{"log", array_v({int_v(1)})}}),
                              {"log", int_v(7), true},
                              array_v({int_v(1), int_v(7)})},
                      SetCase{"AppendRendersTheTemplateFirst",
                              dict_v({{"n", int_v(2)}}),
                              {"log", VelkValue::template_text("n=$n"), true},
                              array_v({str_v("n=2")})},
                      SetCase{"AppendOnStringIsATypeMismatch",
                              dict_v({{"log", str_v("x")}}),
                              {"log", int_v(7), true},
                              std::nullopt,
                              "type mismatch: expected Array, got other"},
                      SetCase{"AppendOnListIsATypeMismatch",
                              dict_v({{"log", list_v({})}}),
                              {"log", int_v(7), true},
                              std::nullopt,
                              "type mismatch: expected Array, got other"}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

TEST(EngineSet, AppendLeavesTheCallersCopyOfTheArrayAlone) {
    // The caller still holds this value after the run, so the append may not reach it. An append
    // that wrote into storage shared between copies would turn its log into [1, 2].
    const VelkValue before = dict_v({{"log", array_v({int_v(1)})}});
    NoopObserver observer;
    const ElementResult result = execute_element_default_env(
        new_element("s", kind::Set{"log", int_v(2), true}), before, observer);
    ASSERT_NE(result.done(), nullptr);
    EXPECT_EQ(dump(before), dump(dict_v({{"log", array_v({int_v(1)})}})));
}

// --------------------------------------------------------------- await

struct AwaitCheckCase {
    const char* name;
    // Decides which check the answer has to pass.
    AwaitInput input;
    // Placed in the context under the awaited key before the run, so the element checks it instead
    // of pausing.
    VelkValue answer;
    const char* error; // empty: accepted
};

// An option built from a single string uses it as both value and label. The MultiSelect pause test
// relies on this when it expects VelkRef{"ja", "ja"}.
const std::vector<ChoiceOption> ja_nein{new_choice_option("ja"), new_choice_option("nein")};

void PrintTo(const AwaitCheckCase& c, std::ostream* os) {
    *os << c.name;
}

class AwaitAnswerTable : public ::testing::TestWithParam<AwaitCheckCase> {};

// The awaited key is present in every row, so a pause is never the expected result: the element is
// either done or failed. The failure texts start with the awaited key "a", not with the element id
// "w".
TEST_P(AwaitAnswerTable, ChecksThePresentAnswer) {
    const AwaitCheckCase& c = GetParam();
    const VelkValue context = dict_v({{"a", c.answer}});
    NoopObserver observer;
    const ElementResult result = execute_element_default_env(
        new_element("w", kind::Await{c.input, "a", "Frage"}), context, observer);
    // Converted to a std::string first, as comparing the bare pointer with a literal would compare
    // addresses. An accepted answer must leave the whole context as it was, without any rewriting
    // of the answer.
    if (std::string(c.error).empty()) {
        ASSERT_NE(result.done(), nullptr) << error_text(result);
        EXPECT_EQ(dump(result.done()->context), dump(context));
    } else {
        EXPECT_EQ(error_text(result), c.error);
    }
}

// Select compares with the options' values, case included and labels ignored: with label "Ja" and
// value "y", the answer "Ja" is refused and the message lists y. MultiSelect insists on a List, so
// an Array fails even when its strings are valid, while an empty List passes. Its items are
// checked in order and the first bad one picks the message: ja, 1, x reports the non-string entry,
// ja, x, 1 reports 'x'. Text and file references put no such demands on the value.
INSTANTIATE_TEST_SUITE_P(
    EngineAwait, AwaitAnswerTable,
    ::testing::Values(
        AwaitCheckCase{"SelectOption", await_input::Select{ja_nein}, str_v("nein"), ""},
        AwaitCheckCase{"SelectNotAString", await_input::Select{ja_nein}, int_v(1),
                       "execution failed: await 'a': Select erwartet einen String"},
        AwaitCheckCase{"SelectNoOption", await_input::Select{ja_nein}, str_v("vielleicht"),
                       "execution failed: await 'a': 'vielleicht' ist keine gültige Auswahl "
                       "(ja, nein)"},
        AwaitCheckCase{"SelectIsCaseSensitive", await_input::Select{ja_nein}, str_v("Ja"),
                       "execution failed: await 'a': 'Ja' ist keine gültige Auswahl (ja, nein)"},
        AwaitCheckCase{"SelectComparesValuesNotLabels",
                       await_input::Select{{ChoiceOption{"Ja", "y"}}}, str_v("Ja"),
                       "execution failed: await 'a': 'Ja' ist keine gültige Auswahl (y)"},
        AwaitCheckCase{"SelectWithoutOptions", await_input::Select{}, str_v("x"),
                       "execution failed: await 'a': 'x' ist keine gültige Auswahl ()"},
        AwaitCheckCase{"MultiSelectEmptyList", await_input::MultiSelect{ja_nein}, list_v({}), ""},
        AwaitCheckCase{"MultiSelectOptions", await_input::MultiSelect{ja_nein},
                       list_v({str_v("nein"), str_v("ja")}), ""},
        AwaitCheckCase{"MultiSelectArrayRefused", await_input::MultiSelect{ja_nein},
                       array_v({str_v("ja")}),
                       "execution failed: await 'a': MultiSelect erwartet eine List"},
        AwaitCheckCase{"MultiSelectNonStringItem", await_input::MultiSelect{ja_nein},
                       list_v({str_v("ja"), int_v(1), str_v("x")}),
                       "execution failed: await 'a': MultiSelect erwartet String-Einträge"},
        AwaitCheckCase{"MultiSelectFirstOffenderDecides", await_input::MultiSelect{ja_nein},
                       list_v({str_v("ja"), str_v("x"), int_v(1)}),
                       "execution failed: await 'a': 'x' ist keine gültige Auswahl (ja, nein)"},
        AwaitCheckCase{"TextAcceptsADict", await_input::Text{}, dict_v({{"k", int_v(1)}}), ""},
        AwaitCheckCase{"TextAcceptsNull", await_input::Text{}, VelkValue::null(), ""},
        AwaitCheckCase{"RefAcceptsAnything", await_input::Ref{ref_source::File{}}, int_v(3), ""}),
    [](const ::testing::TestParamInfo<AwaitCheckCase>& info) {
        return std::string(info.param.name);
    });

TEST(EngineAwait, PausesWithTheRenderedRequestAndTheChoicesAsReferences) {
    // Labels and values differ on purpose, so that mixing them up would show in the offered
    // options.
    const kind::Await await{
        await_input::Select{{ChoiceOption{"Gerne", "yes"}, ChoiceOption{"Lieber nicht", "no"}}},
        "answer", "Hallo $name, weiter?"};
    RecordingObserver observer;
    const ElementResult result = execute_element_default_env(
        new_element("w", await), dict_v({{"name", str_v("Eva")}}), observer);

    // The key "answer" is absent from the context, which is what makes the element pause rather
    // than check.
    ASSERT_NE(result.paused(), nullptr);
    EXPECT_EQ(result.paused()->key, "answer");
    EXPECT_EQ(result.paused()->request, "Hallo Eva, weiter?");
    // The value comes first in the reference and the label second: ChoiceOption{"Gerne", "yes"} is
    // offered as VelkRef{"yes", "Gerne"}. The order of the options is kept.
    EXPECT_THAT(result.paused()->options,
                ElementsAre(VelkRef{"yes", "Gerne"}, VelkRef{"no", "Lieber nicht"}));
    // A pause is reported by a start without a matching done, so an observer must not count on the
    // two coming in pairs.
    EXPECT_THAT(observer.events, ElementsAre("start:w"));
}

TEST(EngineAwait, MultiSelectPausesWithItsChoices) {
    NoopObserver observer;
    const ElementResult result = execute_element_default_env(
        new_element("w", kind::Await{await_input::MultiSelect{ja_nein}, "a", ""}), dict_v({}),
        observer);
    ASSERT_NE(result.paused(), nullptr);
    // The options are mapped as for Select, although the answer later has to be a List.
    EXPECT_THAT(result.paused()->options,
                ElementsAre(VelkRef{"ja", "ja"}, VelkRef{"nein", "nein"}));
}

TEST(EngineAwait, ReferenceListIsOfferedAsTheResolverGivesIt) {
    FakeEnv env;
    // k2 stands before k1 and the second entry has no title. Both must arrive like that, so
    // sorting the list or filling in a title would break the test.
    env.resolver.lists["kunden"] = {VelkRef{"k2", "Zwei"}, VelkRef{"k1", std::nullopt}};
    NoopObserver observer;
    const ElementResult result = execute_element(
        new_element("w", kind::Await{await_input::Ref{ref_source::List{"kunden"}}, "a", "Wer?"}),
        dict_v({}), observer, env.env);
    ASSERT_NE(result.paused(), nullptr);
    EXPECT_THAT(result.paused()->options,
                ElementsAre(VelkRef{"k2", "Zwei"}, VelkRef{"k1", std::nullopt}));
}

TEST(EngineAwait, UnresolvableReferenceListPausesWithoutOptions) {
    FakeEnv env; // knows no list
    const Element w =
        new_element("w", kind::Await{await_input::Ref{ref_source::List{"kunden"}}, "a", "Wer?"});
    NoopObserver observer;

    // The same element runs once with a resolver that returns an error and once with the default
    // environment. In both cases a list that cannot be resolved costs only the options: the
    // element still pauses with its request and does not fail. The results live in the initializer
    // list, which lasts as long as the loop, so the references stay valid.
    for (const ElementResult& result : {execute_element(w, dict_v({}), observer, env.env),
                                        execute_element_default_env(w, dict_v({}), observer)}) {
        ASSERT_NE(result.paused(), nullptr);
        EXPECT_EQ(result.paused()->request, "Wer?");
        EXPECT_THAT(result.paused()->options, IsEmpty());
    }
}

TEST(EngineAwait, FileAndDirReferencesPauseWithoutAskingTheResolver) {
    FakeEnv env;
    // A trap entry: if the engine looked up this list for a file or directory source, the options
    // would hold "unexpected" and the emptiness check would fail.
    env.resolver.lists[""] = {VelkRef{"unexpected", std::nullopt}};
    NoopObserver observer;
    // Both alternatives are wrapped in RefSource because the elements of an initializer list need
    // one common type.
    for (const RefSource& source : {RefSource{ref_source::File{}}, RefSource{ref_source::Dir{}}}) {
        const ElementResult result =
            execute_element(new_element("w", kind::Await{await_input::Ref{source}, "a", ""}),
                            dict_v({}), observer, env.env);
        ASSERT_NE(result.paused(), nullptr);
        EXPECT_THAT(result.paused()->options, IsEmpty());
    }
}

// ------------------------------------------------------------------ if

Element if_element(Condition condition, std::vector<Element> then_branch,
                   std::vector<Element> else_branch) {
    // An empty vector still goes through make_element_list, so this helper cannot express an if
    // without an else branch; the test for that case passes a null pointer itself.
    return new_element("if",
                       kind::If{std::move(condition), make_element_list(std::move(then_branch)),
                                make_element_list(std::move(else_branch))});
}

TEST(EngineIf, RunsTheBranchTheConditionPicksWithoutReportingIt) {
    const Element e =
        if_element(key_equals("x", int_v(1)), {set_element("t", "branch", str_v("then"))},
                   {set_element("e", "branch", str_v("else"))});
    // One element serves both runs: x = 1 satisfies the comparison and writes "then", x = 2 does
    // not and writes "else".
    for (const auto& [x, branch] : {std::pair{1, "then"}, std::pair{2, "else"}}) {
        RecordingObserver observer;
        const ElementResult result =
            execute_element_default_env(e, dict_v({{"x", int_v(x)}}), observer);
        ASSERT_NE(result.done(), nullptr);
        EXPECT_EQ(dump(result.done()->context),
                  dump(dict_v({{"branch", str_v(branch)}, {"x", int_v(x)}})));
        // The set inside the branch leaves no events of its own, unlike the children of a group.
        EXPECT_THAT(observer.events, ElementsAre("start:if", "done:if"));
    }
}

TEST(EngineIf, FalseConditionWithoutElseLeavesTheContext) {
    // Built by hand to get a null else branch. With x = 0 the condition is false and there is
    // nothing to run, which still counts as done.
    Element e =
        new_element("if", kind::If{key_equals("x", int_v(1)),
                                   make_element_list({set_element("t", "y", int_v(1))}), nullptr});
    NoopObserver observer;
    const ElementResult result =
        execute_element_default_env(e, dict_v({{"x", int_v(0)}}), observer);
    ASSERT_NE(result.done(), nullptr);
    EXPECT_EQ(dump(result.done()->context), dump(dict_v({{"x", int_v(0)}})));
}

TEST(EngineIf, FirstResultThatIsNotDoneEndsTheBranch) {
    const Element e =
        if_element(Condition{And{}},
                   {set_element("a", "a", int_v(1)), text_await("w", "answer", "Name?"),
                    set_element("b", "b", int_v(2))},
                   {});
    NoopObserver observer;
    const ElementResult result = execute_element_default_env(e, dict_v({}), observer);
    // The set of "a" is done and the run moves on to the await, whose pause becomes the result of
    // the if itself. The last set is not reached.
    ASSERT_NE(result.paused(), nullptr);
    EXPECT_EQ(result.paused()->request, "Name?");
}

// ------------------------------------------------------------- for-each

Element for_each(std::string source, std::string item, std::vector<Element> body) {
    // `source` is the context key that holds the Array; `item` is the key under which the current
    // item is stored for the body.
    return new_element("loop", kind::ForEach{std::move(source), std::move(item),
                                             make_element_list(std::move(body))});
}

TEST(EngineForEach, RunsTheBodyPerItemAndKeepsTheLastItem) {
    // The body appends a reference to i, which is resolved anew on each pass. That is why seen
    // collects 1, 2, 3 rather than one item three times.
    const Element e = for_each(
        "src", "i", {new_element("add", kind::Set{"seen", VelkValue::ctx_ref("i"), true})});
    RecordingObserver observer;
    const ElementResult result = execute_element_default_env(
        e, dict_v({{"src", array_v({int_v(1), int_v(2), int_v(3)})}}), observer);
    ASSERT_NE(result.done(), nullptr) << error_text(result);
    EXPECT_EQ(dump(*get_path(result.done()->context, "seen")),
              dump(array_v({int_v(1), int_v(2), int_v(3)})));
    // The item key is not cleaned up after the loop: it stays in the context as an ordinary value
    // and would replace one already stored there.
    EXPECT_EQ(dump(*get_path(result.done()->context, "i")), dump(int_v(3)));
    // Three passes over the body add no events; the observer hears only of the loop.
    EXPECT_THAT(observer.events, ElementsAre("start:loop", "done:loop"));
}

TEST(EngineForEach, BodyChangingTheSourceDoesNotChangeTheIteration) {
    const Element e =
        for_each("src", "i",
                 {set_element("clear", "src", array_v({})),
                  new_element("add", kind::Set{"seen", VelkValue::ctx_ref("i"), true})});
    NoopObserver observer;
    const ElementResult result =
        execute_element_default_env(e, dict_v({{"src", array_v({int_v(1), int_v(2)})}}), observer);
    ASSERT_NE(result.done(), nullptr);
    EXPECT_EQ(dump(*get_path(result.done()->context, "seen")), dump(array_v({int_v(1), int_v(2)})));
}

TEST(EngineForEach, EmptyArrayRunsNothing) {
    const VelkValue context = dict_v({{"src", array_v({})}});
    NoopObserver observer;
    const ElementResult result = execute_element_default_env(
        for_each("src", "i", {set_element("s", "y", int_v(1))}), context, observer);
    ASSERT_NE(result.done(), nullptr);
    // Without a pass nothing is written at all, so neither y nor the item key i appears.
    EXPECT_EQ(dump(result.done()->context), dump(context));
}

TEST(EngineForEach, SourceMustBeAPresentArray) {
    // The body is empty, so an error can only come from the check of the source. An absent key and
    // a value of the wrong type give different errors, and a List is refused even though it has
    // items.
    const Element e = for_each("src", "i", {});
    NoopObserver observer;
    EXPECT_EQ(error_text(execute_element_default_env(e, dict_v({}), observer)),
              "key not found: src");
    EXPECT_EQ(
        error_text(execute_element_default_env(e, dict_v({{"src", list_v({int_v(1)})}}), observer)),
        "execution failed: 'src' is not an Array");
}

TEST(EngineForEach, FailingBodyEndsTheLoop) {
    // The body reads a key that is absent on every pass. Its error comes out as the result of the
    // loop, with no mention of the loop or the item.
    const Element e = for_each("src", "i", {new_element("need", kind::Get{"missing"})});
    NoopObserver observer;
    EXPECT_EQ(error_text(execute_element_default_env(
                  e, dict_v({{"src", array_v({int_v(1), int_v(2)})}}), observer)),
              "key not found: missing");
}

// ----------------------------------------------------------------- step

TEST(EngineStep, StepErrorIsPassedOnUnchanged) {
    const Element e =
        new_step_element("s", "check", make_step_fn([](VelkValue) -> StepResult {
                             // A type mismatch is used because wrapping it as a failed execution
                             // would then be noticed.
                             return std::unexpected(EngineError::type_mismatch("Number", "other"));
                         }));
    NoopObserver observer;
    const ElementResult result = execute_element_default_env(e, dict_v({}), observer);
    ASSERT_NE(result.failed(), nullptr);
    // Compares the error objects and not only their texts, so the variant and its details have to
    // survive as well.
    EXPECT_EQ(result.failed()->error, EngineError::type_mismatch("Number", "other"));
}

TEST(EngineStep, LetStepWritesItsBindings) {
    NoopObserver observer;
    // Binding keys are paths: a.b creates the dict a on the way to its value, while c lands at the
    // top level.
    const ElementResult result = execute_element_default_env(
        new_let_element({{"a.b", int_v(1)}, {"c", str_v("x")}}), dict_v({}), observer);
    ASSERT_NE(result.done(), nullptr);
    EXPECT_EQ(dump(result.done()->context),
              dump(dict_v({{"a", dict_v({{"b", int_v(1)}})}, {"c", str_v("x")}})));
}

// ---------------------------------------------------------------- group

TEST(EngineGroup, ChildrenAreReportedLikeTopLevelElements) {
    const Element g =
        group_of("g", {set_element("a", "a", int_v(1)), set_element("b", "b", int_v(2))});
    RecordingObserver observer;
    const ElementResult result = execute_element_default_env(g, dict_v({}), observer);
    ASSERT_NE(result.done(), nullptr);
    EXPECT_EQ(dump(result.done()->context), dump(dict_v({{"a", int_v(1)}, {"b", int_v(2)}})));
    // Each child's start and done lie between those of the group, and b starts only after a is
    // done. This sets a group apart from if and for-each, which keep their inner elements silent.
    EXPECT_THAT(observer.events,
                ElementsAre("start:g", "start:a", "done:a", "start:b", "done:b", "done:g"));
}

TEST(EngineGroup, FailingChildStopsTheGroup) {
    const Element g =
        group_of("g", {set_element("a", "a", int_v(1)), new_element("need", kind::Get{"missing"}),
                       set_element("b", "b", int_v(2))});
    RecordingObserver observer;
    const ElementResult result = execute_element_default_env(g, dict_v({}), observer);
    EXPECT_EQ(error_text(result), "key not found: missing");
    // The failing child has a start but no done, and the same goes for the group around it.
    // Nothing is heard of b, as it is not started.
    EXPECT_THAT(observer.events, ElementsAre("start:g", "start:a", "done:a", "start:need"));
}

TEST(EngineGroup, ChildConditionsAndPoliciesApply) {
    Element skipped = set_element("skipped", "s", int_v(1));
    // The context has no flag, so the comparison with true does not hold and the set is passed
    // over.
    skipped.applicable_when = key_equals("flag", VelkValue::boolean(true));
    Element tolerant = new_element("tolerant", kind::Get{"missing"});
    // With this policy the missing key does not fail the child: it ends as done, the context stays
    // as it was and the group carries on.
    tolerant.fault = fault::Skip{};
    const Element g = group_of("g", {std::move(skipped), std::move(tolerant)});
    RecordingObserver observer;
    const ElementResult result = execute_element_default_env(g, dict_v({}), observer);
    ASSERT_NE(result.done(), nullptr);
    // An empty context shows that the inapplicable set wrote nothing.
    EXPECT_EQ(dump(result.done()->context), dump(dict_v({})));
    // Both children get a start and a done although neither did its work, so a done event alone
    // does not prove that an element ran.
    EXPECT_THAT(observer.events, ElementsAre("start:g", "start:skipped", "done:skipped",
                                             "start:tolerant", "done:tolerant", "done:g"));
}

} // namespace
} // namespace velk::engine_test
