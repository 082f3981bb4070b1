// The events waiting for a page: a waiting "step-done" lets its context go
// when a newer context comes before the page took it; every event stays, in
// its order, with its step information; "flow-completed" is never changed.

#include "velk/app/pending_events.hpp"
#include "velk/base/json/json_reader.hpp"
#include "wire/run_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velk::app {
namespace {

// A "step-done" as a run sends it, with the context {"a<i>":...} of `keys`
// keys.
StepDoneText step_done(std::uint64_t index, int keys) {
    VelkValue context = new_dict_value();
    for (int k = 0; k < keys; ++k)
        context = set_path(std::move(context), "a" + std::to_string(k),
                           VelkValue::string("S " + std::to_string(k)));
    return step_done_text(StepDonePayload{
        .element_id = "s" + std::to_string(index),
        .step_index = index,
        .writes = {"a" + std::to_string(index)},
        .error = std::nullopt,
        .trail_entry =
            TrailEntry{
                .step_id = "s" + std::to_string(index),
                .step_index = index,
                .element_id = "s" + std::to_string(index),
                .title = "Schritt \"" + std::to_string(index) + "\" {context}",
                .category = "set",
                .timestamp = "2024-05-01T08:30:00Z",
                .kind = "step_completed",
            },
        .context = context,
    });
}

void push_step(PendingEvents& events, const StepDoneText& text) {
    events.push("step-done", text.json, text.context_at);
}

// The payload with its context written null.
std::string without_context(const StepDoneText& text) {
    return text.json.substr(0, text.context_at) + "null}";
}

std::vector<std::pair<std::string, std::string>>
names_and_payloads(const std::vector<PendingEvents::Event>& events) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const PendingEvents::Event& event : events)
        out.emplace_back(event.name, event.payload);
    return out;
}

TEST(PendingEvents, AStepDoneTextEndsWithItsContext) {
    const StepDoneText text = step_done(3, 2);
    EXPECT_EQ(text.json.substr(text.context_at), R"({"a0":"S 0","a1":"S 1"}})");
    // What is left without the context is still the payload, context null.
    auto parsed = json::parse_json(without_context(text));
    ASSERT_TRUE(parsed.has_value());
    ASSERT_NE(parsed->find("context"), nullptr);
    EXPECT_TRUE(parsed->find("context")->is_null());
    EXPECT_EQ(parsed->find("step_index")->as_u64(), 3U);
}

TEST(PendingEvents, WaitingStepsKeepOnlyTheNewestContext) {
    PendingEvents events;
    const StepDoneText first = step_done(0, 1);
    const StepDoneText second = step_done(1, 2);
    const StepDoneText third = step_done(2, 3);
    events.push("step-active", R"({"element_id":"s0","step_index":0})");
    push_step(events, first);
    events.push("step-active", R"({"element_id":"s1","step_index":1})");
    push_step(events, second);
    events.push("menu:open", "null");
    push_step(events, third);
    EXPECT_EQ(names_and_payloads(events.take()),
              (std::vector<std::pair<std::string, std::string>>{
                  {"step-active", R"({"element_id":"s0","step_index":0})"},
                  {"step-done", without_context(first)},
                  {"step-active", R"({"element_id":"s1","step_index":1})"},
                  {"step-done", without_context(second)},
                  {"menu:open", "null"},
                  {"step-done", third.json},
              }));
    EXPECT_TRUE(events.empty());
}

TEST(PendingEvents, AContextThePageTookIsNotTouched) {
    PendingEvents events;
    const StepDoneText first = step_done(0, 1);
    const StepDoneText second = step_done(1, 2);
    const StepDoneText third = step_done(2, 3);
    push_step(events, first);
    // The page takes the first; the next two come while it shows it.
    EXPECT_EQ(names_and_payloads(events.take()),
              (std::vector<std::pair<std::string, std::string>>{{"step-done", first.json}}));
    push_step(events, second);
    push_step(events, third);
    EXPECT_EQ(names_and_payloads(events.take()),
              (std::vector<std::pair<std::string, std::string>>{
                  {"step-done", without_context(second)}, {"step-done", third.json}}));
    // Nothing waits: a new context has no one to replace.
    push_step(events, first);
    EXPECT_EQ(names_and_payloads(events.take()),
              (std::vector<std::pair<std::string, std::string>>{{"step-done", first.json}}));
}

TEST(PendingEvents, FlowCompletedIsAlwaysWholeAndReplacesTheWaitingContext) {
    PendingEvents events;
    const StepDoneText step = step_done(0, 2);
    const std::string completed = R"({"status":"ok","context":{"a0":"S 0"},"trail":[]})";
    push_step(events, step);
    // Even when told where a context is, "flow-completed" keeps it.
    events.push("flow-completed", completed, completed.find(R"({"a0")"));
    events.push("flow-completed", completed);
    const StepDoneText later = step_done(1, 1);
    push_step(events, later);
    EXPECT_EQ(names_and_payloads(events.take()), (std::vector<std::pair<std::string, std::string>>{
                                                     {"step-done", without_context(step)},
                                                     {"flow-completed", completed},
                                                     {"flow-completed", completed},
                                                     {"step-done", later.json},
                                                 }));
}

TEST(PendingEvents, AStepDoneWithoutAKnownContextPassesWhole) {
    // Sent through emit() alone, or with a place that is no context's: the
    // event goes as it came, and still replaces the waiting context.
    const StepDoneText with = step_done(0, 1);
    const StepDoneText other = step_done(1, 1);
    const struct {
        std::string payload;
        std::size_t context_at;
    } cases[] = {
        {other.json, PendingEvents::whole},
        {other.json, other.json.size()},
        {other.json, other.json.size() - 1},
        {other.json + " ", other.context_at},
    };
    for (const auto& c : cases) {
        PendingEvents events;
        push_step(events, with);
        events.push("step-done", c.payload, c.context_at);
        push_step(events, with);
        EXPECT_EQ(names_and_payloads(events.take()),
                  (std::vector<std::pair<std::string, std::string>>{
                      {"step-done", without_context(with)},
                      {"step-done", c.payload},
                      {"step-done", with.json},
                  }))
            << c.context_at;
    }
}

TEST(PendingEvents, ClearDropsEverything) {
    PendingEvents events;
    const StepDoneText step = step_done(0, 1);
    push_step(events, step);
    events.clear();
    EXPECT_TRUE(events.empty());
    push_step(events, step);
    EXPECT_EQ(names_and_payloads(events.take()),
              (std::vector<std::pair<std::string, std::string>>{{"step-done", step.json}}));
}

} // namespace
} // namespace velk::app
