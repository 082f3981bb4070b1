// Entry defaults at the start of a run, and resuming a run after an await.

#include "engine_fakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velk::engine_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// --------------------------------------------------------- entry defaults

TEST(EngineEntryDefaults, WriteOnlyWhereNoValueIsPresent) {
    Flow flow = new_flow("f", "1", {});
    // Three cases in one list: present has a value, nulled holds null, and a.b doesn't exist. Null
    // counts as a value and stays, so a.b alone is written, and its dotted path makes the Dict
    // under a.
    flow.entry = {{"present", int_v(1)}, {"nulled", int_v(2)}, {"a.b", int_v(3)}};
    const VelkValue context = dict_v({{"nulled", VelkValue::null()}, {"present", str_v("kept")}});

    EXPECT_EQ(dump(apply_entry_defaults(flow, context)),
              dump(dict_v({{"a", dict_v({{"b", int_v(3)}})},
                           {"nulled", VelkValue::null()},
                           {"present", str_v("kept")}})));
}

// The defaults are applied one after another to one growing context, so their order matters: taken
// in reverse, the same list would leave x = 2.
TEST(EngineEntryDefaults, EachDefaultSeesTheEarlierOnes) {
    Flow flow = new_flow("f", "1", {});
    flow.entry = {{"x", int_v(1)}, {"x", int_v(2)}, {"p", int_v(5)}, {"p.q", int_v(6)}};

    // The second x finds the first; p.q finds no Dict under p and replaces it.
    EXPECT_EQ(dump(apply_entry_defaults(flow, dict_v({}))),
              dump(dict_v({{"p", dict_v({{"q", int_v(6)}})}, {"x", int_v(1)}})));
}

// ----------------------------------------------------------------- resume

Flow flow_of(std::vector<Element> elements) {
    return new_flow("f", "1", std::move(elements));
}

// Position 5 lies past the end of three elements. The failure carries the position as it was
// given, not one cut down to the number of elements.
TEST(EngineResume, PositionBeyondTheElementsFailsWithoutRunningAnything) {
    const Flow flow = flow_of({set_element("a", "a", int_v(1)), set_element("b", "b", int_v(1)),
                               set_element("c", "c", int_v(1))});
    FakeEnv env;
    RecordingObserver observer;

    // After the context come the position to resume at, the key and value of the answer, and the
    // delay between elements in milliseconds.
    const RunOutcome outcome =
        resume_elements(flow, dict_v({}), 5, "k", str_v("v"), 0, observer, env.env);

    ASSERT_NE(outcome.failed(), nullptr);
    EXPECT_EQ(outcome.failed()->error.message(),
              "execution failed: resume position 5 out of bounds (elements: 3)");
    EXPECT_EQ(outcome.failed()->position, 5u);
    EXPECT_THAT(observer.events, IsEmpty());
}

// Position 1 is one past the last index, 0, and still valid. No element is left to take the
// answer, so the resume itself writes it under k, and with no element run there are no events.
TEST(EngineResume, PositionAtTheEndWritesTheAnswerAndCompletes) {
    const Flow flow = flow_of({text_await("w", "k")});
    FakeEnv env;
    RecordingObserver observer;

    const RunOutcome outcome =
        resume_elements(flow, dict_v({{"x", int_v(1)}}), 1, "k", str_v("v"), 0, observer, env.env);

    ASSERT_NE(outcome.completed(), nullptr);
    EXPECT_EQ(dump(outcome.completed()->context),
              dump(dict_v({{"k", str_v("v")}, {"x", int_v(1)}})));
    EXPECT_THAT(observer.events, IsEmpty());
}

// Position 1 is the await. The element before it isn't run again; its write comes in with the
// context. The await takes the answer, so it reports start and done, and its key is then there for
// the template, which gives Hi Eva.
TEST(EngineResume, RunsFromThePausedAwaitToTheEnd) {
    const Flow flow = flow_of(
        {set_element("before", "early", int_v(1)), text_await("w", "name"),
         new_element("greet", kind::Set{"greeting", VelkValue::template_text("Hi $name")})});
    FakeEnv env;
    RecordingObserver observer;

    const RunOutcome outcome = resume_elements(flow, dict_v({{"early", int_v(1)}}), 1, "name",
                                               str_v("Eva"), 0, observer, env.env);

    ASSERT_NE(outcome.completed(), nullptr);
    EXPECT_EQ(
        dump(outcome.completed()->context),
        dump(dict_v({{"early", int_v(1)}, {"greeting", str_v("Hi Eva")}, {"name", str_v("Eva")}})));
    EXPECT_THAT(observer.events, ElementsAre("start:w", "done:w", "start:greet", "done:greet"));
}

// The first await takes x, copy writes it to b as well, and the run stops at index 2. The paused
// context holds a and b but nothing for c or d, so it can be handed to the next resume as it is.
TEST(EngineResume, SecondAwaitPausesAtItsOwnPositionWithTheContextBeforeIt) {
    const Flow flow = flow_of(
        {text_await("first", "a"), new_element("copy", kind::Set{"b", VelkValue::ctx_ref("a")}),
         text_await("second", "c", "Und $a?"), set_element("after", "d", int_v(1))});
    FakeEnv env;
    RecordingObserver observer;

    const RunOutcome outcome =
        resume_elements(flow, dict_v({}), 0, "a", str_v("x"), 0, observer, env.env);

    ASSERT_NE(outcome.paused(), nullptr);
    const RunOutcome::Paused& paused = *outcome.paused();
    EXPECT_EQ(paused.position, 2u);
    EXPECT_EQ(paused.key, "c");
    // The request is rendered against the context at the time of the pause: $a has become x.
    EXPECT_EQ(paused.request, "Und x?");
    EXPECT_EQ(dump(paused.context), dump(dict_v({{"a", str_v("x")}, {"b", str_v("x")}})));
}

// The answer is neither ja nor nein, so the await refuses it. The failure sits at index 1, the
// await itself, which has a start but no done event, and the element after it never starts.
TEST(EngineResume, InvalidSelectAnswerFailsAtThatPosition) {
    const Flow flow =
        flow_of({set_element("s", "x", int_v(1)),
                 new_element("choose", kind::Await{await_input::Select{{new_choice_option("ja"),
                                                                        new_choice_option("nein")}},
                                                   "ok", "Weiter?"}),
                 set_element("t", "y", int_v(1))});
    FakeEnv env;
    RecordingObserver observer;

    const RunOutcome outcome =
        resume_elements(flow, dict_v({}), 1, "ok", str_v("vielleicht"), 0, observer, env.env);

    ASSERT_NE(outcome.failed(), nullptr);
    EXPECT_EQ(outcome.failed()->position, 1u);
    EXPECT_EQ(outcome.failed()->error.message(),
              "execution failed: await 'ok': 'vielleicht' ist keine gültige Auswahl (ja, nein)");
    EXPECT_THAT(observer.events, ElementsAre("start:choose"));
}

TEST(EngineResume, ElementsAfterTheAwaitUseThePassedEnvironment) {
    const Flow flow =
        flow_of({text_await("w", "path"),
                 new_connect_element("read", effect::FileRead{"path", "content", std::nullopt})});
    FakeEnv env;
    ConnectorCallRecord record;
    record.effect = "file_read";
    // The result is laid ready under the effect's name before the run. The read then gets it from
    // env.runtime, its value ends up under content, and the observer hears the call between
    // start:read and done:read.
    env.runtime.offer("file_read", ConnectorResult{record, str_v("Inhalt")});
    RecordingObserver observer;

    const RunOutcome outcome =
        resume_elements(flow, dict_v({}), 0, "path", str_v("a.txt"), 0, observer, env.env);

    ASSERT_NE(outcome.completed(), nullptr);
    EXPECT_EQ(dump(outcome.completed()->context),
              dump(dict_v({{"content", str_v("Inhalt")}, {"path", str_v("a.txt")}})));
    EXPECT_THAT(observer.events,
                ElementsAre("start:w", "done:w", "start:read", "call:file_read", "done:read"));
}

// The get fails for want of its key, but Skip turns that into a normal result with the context
// unchanged. The loop therefore goes on, and b = 1 stands next to the answer a = 1.
TEST(EngineResume, SkippedFailureDoesNotStopTheRun) {
    Element tolerant = new_element("need", kind::Get{"missing"});
    tolerant.fault = fault::Skip{};
    const Flow flow = flow_of({text_await("w", "a"), tolerant, set_element("s", "b", int_v(1))});
    FakeEnv env;
    NoopObserver observer;

    const RunOutcome outcome =
        resume_elements(flow, dict_v({}), 0, "a", int_v(1), 0, observer, env.env);

    ASSERT_NE(outcome.completed(), nullptr);
    EXPECT_EQ(dump(outcome.completed()->context), dump(dict_v({{"a", int_v(1)}, {"b", int_v(1)}})));
}

// Notes the time of every start and end of an element.
class ClockObserver final : public ElementObserver {
public:
    using Clock = std::chrono::steady_clock;

    void on_element_start(const Element& element) override {
        events.push_back({"start:" + element.id, Clock::now()});
    }
    void on_element_done(const Element& element, const VelkValue&) override {
        events.push_back({"done:" + element.id, Clock::now()});
    }
    void on_connector_call(const ConnectorCallRecord&) override {}

    // The kind of event with the element's id, and the clock reading taken when the call came in.
    struct Event {
        std::string what;
        Clock::time_point at;
    };
    // In order of arrival, two entries for each element that finishes; the test below reads it by
    // index.
    std::vector<Event> events;
};

// Three elements have two gaps, so at least 2 * 30 = 60 ms must pass. Only lower bounds are
// checked, since a busy machine may take any amount longer.
TEST(EngineResume, WaitsTheDelayBetweenTwoElements) {
    const Flow flow = flow_of(
        {text_await("w", "a"), set_element("s", "b", int_v(1)), set_element("t", "c", int_v(1))});
    FakeEnv env;
    ClockObserver observer;
    constexpr auto delay = std::chrono::milliseconds(30);

    // steady_clock never goes back, so a change of the system time can't falsify the differences
    // below.
    const auto start = ClockObserver::Clock::now();
    const RunOutcome outcome =
        resume_elements(flow, dict_v({}), 0, "a", int_v(1), delay.count(), observer, env.env);
    const auto elapsed = ClockObserver::Clock::now() - start;

    ASSERT_NE(outcome.completed(), nullptr);
    EXPECT_GE(elapsed, 2 * delay);
    std::vector<std::string> heard;
    for (const auto& event : observer.events) {
        heard.push_back(event.what);
    }
    // Has to be an ASSERT: the lines below index into the events and need all six to be there.
    ASSERT_THAT(heard, ElementsAre("start:w", "done:w", "start:s", "done:s", "start:t", "done:t"));
    // The pauses lie between one element's end and the next one's start.
    EXPECT_GE(observer.events[2].at - observer.events[1].at, delay);
    // Index 3 is done:s and index 4 is start:t, the second gap; the line above measures the first,
    // from done:w to start:s.
    EXPECT_GE(observer.events[4].at - observer.events[3].at, delay);
}

// With an hour's delay, a run whose resumed await is its last element must
// come back at once: no delay comes before the first element resumed,
// whatever its position. A wrong wait is cut short after a minute
// (the call then goes on in a thread of its own until the test program ends).
TEST(EngineResume, NoDelayComesBeforeTheResumedElement) {
    // 3,600,000 ms, sixty times the limit given to wait_for, so a wrong wait can't be mistaken for
    // a slow machine.
    constexpr std::uint64_t an_hour_ms = 60 * 60 * 1000;
    // In both flows the await is the last element. At position 1 another element stands before it,
    // so the loop must go by the first element of this call and not by index 0.
    for (const std::size_t position : {0u, 1u}) {
        SCOPED_TRACE(position);
        // Holds all that the worker touches. The test and the thread share it, so if the test
        // gives up and returns, the detached thread still has a living flow, environment, observer
        // and promise.
        struct Run {
            Flow flow;
            FakeEnv env;
            RecordingObserver observer;
            std::promise<RunOutcome> outcome;
        };
        auto run = std::make_shared<Run>();
        run->flow = position == 0
                        ? flow_of({text_await("w", "a")})
                        : flow_of({set_element("s", "b", int_v(1)), text_await("w", "a")});
        std::future<RunOutcome> outcome = run->outcome.get_future();
        // The captured copy of run keeps the shared state alive; position is copied too, as the
        // loop variable ends with its iteration.
        std::thread worker([run, position] {
            run->outcome.set_value(resume_elements(run->flow, dict_v({}), position, "a", int_v(1),
                                                   an_hour_ms, run->observer, run->env.env));
        });
        if (outcome.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
            // Destroying a thread that is still joinable ends the program, and join would wait out
            // the hour. Once detached, the thread object can go when FAIL returns from the test.
            worker.detach();
            FAIL() << "resume_elements waited before the resumed element";
        }
        // The outcome is already set, so this waits only for the thread's last steps. After it the
        // observer can be read without a data race.
        worker.join();
        // get takes the outcome out of the future and may be called only once.
        const RunOutcome done = outcome.get();
        ASSERT_NE(done.completed(), nullptr);
        EXPECT_THAT(run->observer.events, ElementsAre("start:w", "done:w"));
    }
}

} // namespace
} // namespace velk::engine_test
