// The element protocol: applicability, contracts and fault policies, as the
// caller and the observer see them.

#include "engine_fakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace velk::engine_test {
namespace {

using ::testing::ElementsAre;

// Runs elements through the engine and compares the returned result with the events an observer
// collected. The table crosses six situations with the strict, skip and retry policies:
// element_for builds an element whose point of failure is fixed, and ResultAndReports checks
// outcome, context, error text and body runs. The tests after it cover what a row can't express:
// what a repeated attempt starts from, how a group reports its children, and what the contracts
// look at. The nesting tests at the end wrap one leaf in containers until the depth cap is passed.
// Counters, observers and environments are built inside each test, so no state passes between
// them.
enum class Situation { ConditionFalse, EntryFails, BodyFails, BodyPauses, ExitFails, Good };
// The three kinds of result the table tells apart. A skipped failure and an exhausted retry both
// count as Done, since the caller gets a context back and no error.
enum class Outcome { Done, Failed, Paused };

// One row of the table, filled by position. The defaults of the last three fields fit a row whose
// body never ran and changed nothing, so such rows stop after the outcome; a row that needs a
// later field has to spell out the ones before it.
struct PolicyCase {
    // Becomes the end of the test's name through the generator below the table, so it must be
    // unique and made of characters GoogleTest accepts in names.
    const char* name;
    Situation situation;
    FaultPolicy policy;
    Outcome outcome;
    // Done: whether the body's write (y = 1) is in the result.
    bool body_write_kept = false;
    // Failed: the rendered error.
    const char* error = "";
    // How often the body runs (not checked for pauses).
    int body_runs = 0;
};

// The element "e" for a situation. Its body writes y = 1 (and fails for
// BodyFails); for BodyPauses it is an await on an absent key.
Element element_for(Situation situation, FaultPolicy policy,
                    const std::shared_ptr<std::atomic<int>>& runs) {
    // The third argument of flaky_step is how many calls fail before one succeeds: 255 outlasts
    // the two attempts of retry2, 0 succeeds at once. The await doesn't touch the counter.
    Element e = situation == Situation::BodyPauses
                    ? text_await("e", "answer")
                    : flaky_step("e", runs, situation == Situation::BodyFails ? 255 : 0, "y");
    e.fault = policy;
    switch (situation) {
    case Situation::ConditionFalse:
        // The table hands over x = 0, so x = 1 doesn't hold and the element is left out.
        e.applicable_when = key_equals("x", int_v(1));
        e.entry = requires_key("missing"); // would fail, but is never looked at
        break;
    case Situation::EntryFails:
        // No row supplies this key, so the contract fails before the body and the counter stays at
        // 0 under each policy.
        e.entry = requires_key("missing");
        break;
    case Situation::ExitFails:
        // The body writes y and nothing else, so z is still absent afterwards: the body runs once
        // and the contract fails on its result.
        e.exit = requires_key("z");
        break;
    // Nothing to add for these: whether the body fails, pauses or succeeds was settled when it was
    // chosen above.
    case Situation::BodyFails:
    case Situation::BodyPauses:
    case Situation::Good:
        break;
    }
    return e;
}

// GoogleTest finds this overload through the namespace of PolicyCase when it prints a parameter;
// without it, a failing row would be shown as the raw bytes of the struct.
void PrintTo(const PolicyCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultPolicyTable : public ::testing::TestWithParam<PolicyCase> {};

// Example: for BodyFailsRetryExhausted both attempts fail, yet the result is Done with x = 0
// alone, the events are start:e and done:e, and the counter reads 2.
TEST_P(FaultPolicyTable, ResultAndReports) {
    const PolicyCase& c = GetParam();
    auto runs = std::make_shared<std::atomic<int>>(0);
    const Element e = element_for(c.situation, c.policy, runs);
    const VelkValue before = dict_v({{"x", int_v(0)}});
    FakeEnv env;
    RecordingObserver observer;

    const ElementResult result = execute_element(e, before, observer, env.env);

    switch (c.outcome) {
    case Outcome::Done: {
        // Has to be an ASSERT: the lines below read through done(), which is null for a failed or
        // paused result.
        ASSERT_NE(result.done(), nullptr) << error_text(result);
        // The only change a Done row may show is y = 1; otherwise the context must come back as it
        // was handed over.
        const VelkValue expected = c.body_write_kept ? set_path(before, "y", int_v(1)) : before;
        EXPECT_EQ(dump(result.done()->context), dump(expected));
        // An element left out by its condition or by a skipped failure is still reported as
        // started and done, so the observer can't tell it from one that succeeded.
        EXPECT_THAT(observer.events, ElementsAre("start:e", "done:e"));
        break;
    }
    case Outcome::Failed:
        EXPECT_EQ(error_text(result), c.error);
        // A failed element gets no done event; the error travels in the result alone.
        EXPECT_THAT(observer.events, ElementsAre("start:e"));
        break;
    case Outcome::Paused:
        ASSERT_NE(result.paused(), nullptr);
        EXPECT_EQ(result.paused()->key, "answer");
        // A pause leaves the element open too. When the run is resumed with an answer, the await
        // reports its start again and then its done.
        EXPECT_THAT(observer.events, ElementsAre("start:e"));
        break;
    }
    if (c.situation != Situation::BodyPauses) {
        EXPECT_EQ(runs->load(), c.body_runs);
    }
}

// PolicyCase keeps bare pointers to its texts, so they must be literals or otherwise outlive the
// rows.
constexpr const char* entry_error =
    "Entry-Validation fehlgeschlagen für 'e': Pflichtfeld 'missing' fehlt";
constexpr const char* exit_error = "Exit-Validation fehlgeschlagen für 'e': Pflichtfeld 'z' fehlt";

const fault::Strict strict{};
const fault::Skip skip{};
// The number counts attempts in all, not repeats after a first one: the exhausted row expects two
// body runs.
const fault::Retry retry2{2};

// Retry repeats the body alone: entry and exit failures come back as Failed after 0 and 1 body
// runs. Skip drops the writes of a failed body but keeps them when only the exit contract failed.
// Pauses pass through each policy unchanged. Retry{0} has no attempt to make and ends like an
// exhausted one: Done, the old context, 0 runs.
INSTANTIATE_TEST_SUITE_P(
    EnginePolicy, FaultPolicyTable,
    ::testing::Values(
        PolicyCase{"ConditionFalseStrict", Situation::ConditionFalse, strict, Outcome::Done},
        PolicyCase{"ConditionFalseSkip", Situation::ConditionFalse, skip, Outcome::Done},
        PolicyCase{"ConditionFalseRetry", Situation::ConditionFalse, retry2, Outcome::Done},
        PolicyCase{"EntryFailsStrict", Situation::EntryFails, strict, Outcome::Failed, false,
                   entry_error},
        PolicyCase{"EntryFailsSkip", Situation::EntryFails, skip, Outcome::Done},
        PolicyCase{"EntryFailsRetryIsNotRetried", Situation::EntryFails, retry2, Outcome::Failed,
                   false, entry_error},
        PolicyCase{"BodyFailsStrict", Situation::BodyFails, strict, Outcome::Failed, false,
                   "execution failed: attempt 1 failed", 1},
        PolicyCase{"BodyFailsSkip", Situation::BodyFails, skip, Outcome::Done, false, "", 1},
        PolicyCase{"BodyFailsRetryExhausted", Situation::BodyFails, retry2, Outcome::Done, false,
                   "", 2},
        PolicyCase{"BodyPausesStrict", Situation::BodyPauses, strict, Outcome::Paused},
        PolicyCase{"BodyPausesSkip", Situation::BodyPauses, skip, Outcome::Paused},
        PolicyCase{"BodyPausesRetry", Situation::BodyPauses, retry2, Outcome::Paused},
        PolicyCase{"ExitFailsStrict", Situation::ExitFails, strict, Outcome::Failed, false,
                   exit_error, 1},
        PolicyCase{"ExitFailsSkipKeepsWrites", Situation::ExitFails, skip, Outcome::Done, true, "",
                   1},
        PolicyCase{"ExitFailsRetryIsNotRetried", Situation::ExitFails, retry2, Outcome::Failed,
                   false, exit_error, 1},
        PolicyCase{"GoodStrict", Situation::Good, strict, Outcome::Done, true, "", 1},
        PolicyCase{"GoodSkip", Situation::Good, skip, Outcome::Done, true, "", 1},
        PolicyCase{"GoodRetry", Situation::Good, retry2, Outcome::Done, true, "", 1},
        PolicyCase{"RetryZeroNeverRunsTheBody", Situation::Good, fault::Retry{0}, Outcome::Done,
                   false, "", 0}),
    [](const ::testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

// Attempts 1 and 2 write their own key and then fail, and those writes must be lost. The third
// succeeds, so attempt_3 alone stands next to x.
TEST(EnginePolicy, RetryStartsEachAttemptFromTheContextHandedOver) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    std::vector<std::string> seen; // the keys each attempt found
    // seen is captured by reference and must outlive each call of the step; the counter is kept
    // alive by the copied shared_ptr.
    StepFn step = make_step_fn([calls, &seen](VelkValue context) -> StepResult {
        const int n = ++*calls;
        std::string keys;
        for (const DictEntry entry : *context.as_dict())
            keys += entry.key + " ";
        // Noted before the write, so the list shows what the attempt was given and not what it
        // made of it.
        seen.push_back(keys);
        context = set_path(std::move(context), "attempt_" + std::to_string(n), int_v(n));
        // With Retry{3}, calls 1 and 2 fail and call 3 succeeds on the last attempt allowed.
        if (n <= 2)
            return std::unexpected(EngineError::execution_failed("no"));
        return context;
    });
    Element e = new_step_element("e", "flaky", step);
    e.fault = fault::Retry{3};
    RecordingObserver observer;

    const ElementResult result =
        execute_element_default_env(e, dict_v({{"x", int_v(0)}}), observer);

    ASSERT_NE(result.done(), nullptr) << error_text(result);
    // A write left over from attempt 1 would show as an extra attempt_1 key in the second entry.
    EXPECT_THAT(seen, ElementsAre("x ", "x ", "x "));
    EXPECT_EQ(dump(result.done()->context),
              dump(dict_v({{"attempt_3", int_v(3)}, {"x", int_v(0)}})));
    EXPECT_THAT(observer.events, ElementsAre("start:e", "done:e"));
}

// Each attempt runs the whole group again, so a runs three times although it never failed. The
// child f fails twice and writes its call number on the third call, hence result = 3.
TEST(EnginePolicy, RetriedGroupIsReportedOnceWhileItsChildrenAreReportedPerAttempt) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    Element g = group_of("g", {set_element("a", "a", int_v(1)), flaky_step("f", calls, 2)});
    g.fault = fault::Retry{3};
    RecordingObserver observer;

    const ElementResult result = execute_element_default_env(g, dict_v({}), observer);

    ASSERT_NE(result.done(), nullptr) << error_text(result);
    EXPECT_EQ(dump(result.done()->context), dump(dict_v({{"a", int_v(1)}, {"result", int_v(3)}})));
    EXPECT_THAT(observer.events,
                ElementsAre("start:g",                                //
                            "start:a", "done:a", "start:f",           // attempt 1 fails
                            "start:a", "done:a", "start:f",           // attempt 2 fails
                            "start:a", "done:a", "start:f", "done:f", //
                            "done:g"));
}

// One failing call is enough, since Skip makes no second attempt.
TEST(EnginePolicy, SkipDropsTheFailureOfANestedChild) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    Element g = group_of("g", {set_element("a", "a", int_v(1)), flaky_step("f", calls, 1),
                               set_element("b", "b", int_v(2))});
    g.fault = fault::Skip{};
    RecordingObserver observer;

    const ElementResult result =
        execute_element_default_env(g, dict_v({{"x", int_v(0)}}), observer);

    ASSERT_NE(result.done(), nullptr);
    // The skip acts at the level of the group, so the context is the one handed to g, and the
    // write a = 1 made before the failure is gone.
    EXPECT_EQ(dump(result.done()->context), dump(dict_v({{"x", int_v(0)}})));
    // done:g follows start:f directly: f failed and gets no done, and b was never started.
    EXPECT_THAT(observer.events, ElementsAre("start:g", "start:a", "done:a", "start:f", "done:g"));
}

// The exit contract asks for y, which the body alone writes, so it can pass only when checked
// after the body and against its result.
TEST(EnginePolicy, ExitContractSeesTheNewContextAndEntryTheOldOne) {
    Element e = set_element("e", "y", int_v(1));
    e.entry = requires_key("x");
    e.exit = requires_key("y");
    RecordingObserver observer;

    const ElementResult result =
        execute_element_default_env(e, dict_v({{"x", int_v(0)}}), observer);

    ASSERT_NE(result.done(), nullptr) << error_text(result);
}

TEST(EnginePolicy, ValidationErrorListsEveryFailureInOrder) {
    Element e = set_element("e", "y", int_v(1));
    // requires_key gives a whole schema; taking the first field of two of them makes one schema
    // with the order a, b. Both keys are absent, and the error joins both failures in that order
    // instead of stopping at the first.
    e.entry = ValidationSchema{{requires_key("a").fields[0], requires_key("b").fields[0]}};
    RecordingObserver observer;

    const ElementResult result = execute_element_default_env(e, dict_v({}), observer);

    EXPECT_EQ(
        error_text(result),
        "Entry-Validation fehlgeschlagen für 'e': Pflichtfeld 'a' fehlt; Pflichtfeld 'b' fehlt");
}

// A graph group is started and then refused: its child a has no start event, g has no done event,
// and the error names the group.
TEST(EnginePolicy, GraphGroupFailsCleanly) {
    GroupBody body{{set_element("a", "a", int_v(1))}, "g", "", "", GroupKind::Graph};
    RecordingObserver observer;

    const ElementResult result =
        execute_element_default_env(new_group_element(std::move(body)), dict_v({}), observer);

    EXPECT_EQ(error_text(result), "execution failed: group 'g': graph groups are not supported");
    EXPECT_THAT(observer.events, ElementsAre("start:g"));
}

// ----------------------------------------------------------- nesting depth

enum class Nesting { Group, If, ForEach };

// `inner` wrapped in `levels` containers of the given kind.
Element nest(Element inner, Nesting how, std::size_t levels) {
    // Builds from the inside out: each pass puts the element made so far into a new container,
    // which then takes its place. With levels = 0 the element comes back as it was.
    for (std::size_t i = 0; i < levels; ++i) {
        std::vector<Element> body;
        // inner is moved from here, so each case of the switch must give it a new value before the
        // next pass.
        body.push_back(std::move(inner));
        switch (how) {
        case Nesting::Group:
            inner = group_of("g", std::move(body));
            break;
        case Nesting::If:
            // An And without parts holds, so the branch with the next level is taken and the leaf
            // is reached.
            inner = new_element(
                "if", kind::If{Condition{And{}}, make_element_list(std::move(body)), nullptr});
            break;
        case Nesting::ForEach:
            inner = new_element("for-each",
                                kind::ForEach{"items", "item", make_element_list(std::move(body))});
            break;
        }
    }
    return inner;
}

class NestingDepth : public ::testing::TestWithParam<Nesting> {};

TEST_P(NestingDepth, RunsUpToTheCapAndFailsBeyondIt) {
    // Each ForEach level walks this same list. With one entry a level runs its body once; with
    // two, the leaf would run 2 to the power of the number of levels.
    const VelkValue context = dict_v({{"items", array_v({int_v(1)})}});
    NoopObserver observer;

    // max_nesting_depth counts the containers above the leaf, so a leaf below exactly that many
    // still runs.
    const ElementResult at_cap = execute_element_default_env(
        nest(set_element("leaf", "y", int_v(1)), GetParam(), max_nesting_depth), context, observer);
    ASSERT_NE(at_cap.done(), nullptr) << error_text(at_cap);

    const ElementResult beyond = execute_element_default_env(
        nest(set_element("leaf", "y", int_v(1)), GetParam(), max_nesting_depth + 1), context,
        observer);
    // The number 256 is written out here and doesn't follow max_nesting_depth by itself. The error
    // names the leaf, the first element beyond the cap, and not a container.
    EXPECT_EQ(error_text(beyond),
              "execution failed: element 'leaf' is nested more than 256 levels deep");
}

INSTANTIATE_TEST_SUITE_P(EnginePolicy, NestingDepth,
                         ::testing::Values(Nesting::Group, Nesting::If, Nesting::ForEach),
                         [](const ::testing::TestParamInfo<Nesting>& info) {
                             switch (info.param) {
                             case Nesting::Group:
                                 return std::string("Group");
                             case Nesting::If:
                                 return std::string("If");
                             case Nesting::ForEach:
                                 return std::string("ForEach");
                             }
                             // Reached only by a value outside the enum; without it, control could
                             // run off the end of a function that must return a string.
                             return std::string("Unknown");
                         });

} // namespace
} // namespace velk::engine_test
