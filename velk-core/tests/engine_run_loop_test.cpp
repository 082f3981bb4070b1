// The loop over top-level elements: the caller's hook before each element,
// and what a stopped run leaves behind.

#include "engine_fakes.hpp"
#include "velk/core/run_loop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velk::engine_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Notes every question as "index" or "index first", also in `shared` when
// given (to see it among what an observer heard), and says no at `stop_at`.
class RecordingHook final : public RunHook {
public:
    // Without stop_at the hook agrees to every index. The list behind shared isn't owned and must
    // outlive the hook.
    explicit RecordingHook(std::optional<std::size_t> stop_at = std::nullopt,
                           std::vector<std::string>* shared = nullptr)
        : stop_at_(stop_at), shared_(shared) {}

    bool before_element(std::size_t index, bool first) override {
        // The question is noted before it is answered, so a refused index is in the list as well.
        asked.push_back(std::to_string(index) + (first ? " first" : ""));
        if (shared_ != nullptr)
            shared_->push_back("ask:" + asked.back());
        // An empty optional equals no index, so nothing is refused then. With stop_at_ = 2 the
        // answers for 0, 1 and 2 are true, true and false.
        return index != stop_at_;
    }

    std::vector<std::string> asked;

private:
    std::optional<std::size_t> stop_at_;
    std::vector<std::string>* shared_;
};

// Each element writes a key of its own, so the resulting context shows which of them ran.
Flow three_sets() {
    return new_flow("f", "1",
                    {set_element("a", "a", int_v(1)), set_element("b", "b", int_v(2)),
                     set_element("c", "c", int_v(3))});
}

// The hook writes into the observer's own list, which puts questions and element events in one
// sequence. Of the three indexes, 0 alone is asked about with the flag first.
TEST(EngineRunLoop, AsksTheHookBeforeEveryElementInOrder) {
    const Flow flow = three_sets();
    FakeEnv env;
    RecordingObserver observer;
    RecordingHook hook(std::nullopt, &observer.events);

    const RunOutcome outcome = run_elements(flow, dict_v({}), 0, observer, env.env, &hook);

    ASSERT_NE(outcome.completed(), nullptr);
    EXPECT_EQ(dump(outcome.completed()->context),
              dump(dict_v({{"a", int_v(1)}, {"b", int_v(2)}, {"c", int_v(3)}})));
    // Each question comes after the previous element ended and before its
    // own element starts.
    EXPECT_THAT(observer.events, ElementsAre("ask:0 first", "start:a", "done:a", "ask:1", "start:b",
                                             "done:b", "ask:2", "start:c", "done:c"));
}

// Elements from the start position up to the one before the stop are run. Example: from 1 with a
// stop at 2, b runs and c is refused, which makes 2 - 1 + 1 = 2 questions.
TEST(EngineRunLoop, StoppingLeavesTheElementAndAllAfterItUnrun) {
    struct Case {
        std::size_t from;
        std::size_t stop_at;
        std::vector<std::string> heard;
        VelkValue context;
    };
    // The first row stops before anything has run and gives the context back unchanged. The last
    // starts at 1, so a is missing from its context although it lies before the stop.
    const std::vector<Case> cases = {
        {0, 0, {}, dict_v({})},
        {0, 1, {"start:a", "done:a"}, dict_v({{"a", int_v(1)}})},
        {0,
         2,
         {"start:a", "done:a", "start:b", "done:b"},
         dict_v({{"a", int_v(1)}, {"b", int_v(2)}})},
        {1, 2, {"start:b", "done:b"}, dict_v({{"b", int_v(2)}})},
    };
    const Flow flow = three_sets();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << ", stop at " << c.stop_at);
        FakeEnv env;
        RecordingObserver observer;
        RecordingHook hook(c.stop_at);

        const RunOutcome outcome = run_elements(flow, dict_v({}), c.from, observer, env.env, &hook);

        ASSERT_NE(outcome.stopped(), nullptr);
        // The position is that of the refused element, not of the last one run, so a later call
        // can start from it.
        EXPECT_EQ(outcome.stopped()->position, c.stop_at);
        EXPECT_EQ(dump(outcome.stopped()->context), dump(c.context));
        EXPECT_THAT(observer.events, ElementsAreArray(c.heard));
        // Nothing more is asked once the hook said no.
        EXPECT_EQ(hook.asked.size(), c.stop_at - c.from + 1);
    }
}

// The await at index 1 pauses, so 0 and 1 were asked about and 2 was not. The paused context holds
// a = 1 and nothing under answer.
TEST(EngineRunLoop, FailureAndPauseEndTheLoopBeforeTheNextQuestion) {
    const Flow flow = new_flow("f", "1",
                               {set_element("a", "a", int_v(1)), text_await("w", "answer"),
                                set_element("c", "c", int_v(3))});
    FakeEnv env;
    RecordingObserver observer;
    RecordingHook hook;

    const RunOutcome paused = run_elements(flow, dict_v({}), 0, observer, env.env, &hook);

    ASSERT_NE(paused.paused(), nullptr);
    EXPECT_EQ(paused.paused()->position, 1u);
    EXPECT_EQ(dump(paused.paused()->context), dump(dict_v({{"a", int_v(1)}})));
    EXPECT_THAT(hook.asked, ElementsAre("0 first", "1"));

    // No fault policy is set on the get, so its failure ends the run at index 0 and no question
    // about c follows.
    const Flow failing = new_flow(
        "f", "1", {new_element("need", kind::Get{"missing"}), set_element("c", "c", int_v(3))});
    // A hook of its own, since the list of the first one already holds two entries.
    RecordingHook second;
    const RunOutcome failed = run_elements(failing, dict_v({}), 0, observer, env.env, &second);

    ASSERT_NE(failed.failed(), nullptr);
    EXPECT_EQ(failed.failed()->position, 0u);
    EXPECT_THAT(second.asked, ElementsAre("0 first"));
}

// A null hook means no questions at all. The run starts at index 1, so a isn't written, while b
// and c are.
TEST(EngineRunLoop, WithoutAHookEveryElementRuns) {
    FakeEnv env;
    RecordingObserver observer;

    // The flow is a temporary that lives to the end of this statement, and so for the whole call.
    const RunOutcome outcome =
        run_elements(three_sets(), dict_v({}), 1, observer, env.env, nullptr);

    ASSERT_NE(outcome.completed(), nullptr);
    EXPECT_EQ(dump(outcome.completed()->context), dump(dict_v({{"b", int_v(2)}, {"c", int_v(3)}})));
}

// The bounds are checked before the first question. The error has the same form as the one from
// resume_elements.
TEST(EngineRunLoop, PositionBeyondTheElementsAsksNothing) {
    FakeEnv env;
    RecordingObserver observer;
    RecordingHook hook;

    const RunOutcome outcome = run_elements(three_sets(), dict_v({}), 4, observer, env.env, &hook);

    ASSERT_NE(outcome.failed(), nullptr);
    EXPECT_EQ(outcome.failed()->position, 4u);
    EXPECT_EQ(outcome.failed()->error.message(),
              "execution failed: resume position 4 out of bounds (elements: 3)");
    EXPECT_THAT(hook.asked, IsEmpty());
    EXPECT_THAT(observer.events, IsEmpty());
}

// A DelayHook never waits before the first element of a call, whatever its
// index, and never stops a run; an hour's delay there would hang the test.
TEST(EngineRunLoop, DelayHookLetsTheFirstElementRunAtOnce) {
    DelayHook never_first(std::numeric_limits<std::uint64_t>::max());
    // Index 5 with the flag set is a run that begins in the middle of a flow: the flag decides
    // about the wait, not the index.
    for (const std::size_t index : {0u, 5u}) {
        EXPECT_TRUE(never_first.before_element(index, true));
    }
    // With a delay of 0 an element that isn't the first can be tried without holding up the test,
    // and the answer is still yes.
    DelayHook none(0);
    EXPECT_TRUE(none.before_element(3, false));
}

} // namespace
} // namespace velk::engine_test
