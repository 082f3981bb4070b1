#pragma once

// The TrailRecorder: the engine's observer for runs, resumes and step runs.
// It notes when each element starts, makes one trace record per finished
// element, keeps the trail, waits the step delay before each step (an
// element of the step list) and reports the start and end of each step to a
// StepEventSink.
//
// A recorder belongs to the one thread that executes the flow; it takes no
// lock. Bodies of if and for-each run under the engine's silent observer and
// leave nothing here; children of groups run under this one.

#include "run/timestamp_text.hpp"
#include "velk/app/flow_view.hpp"
#include "velk/app/runs.hpp"
#include "velk/core/engine.hpp"
#include "velk/runtime/trace.hpp"
#include "wire/trail_entry_view.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::app {

class RunControl;
struct StepDoneSeries;

// Where step starts and ends go. Neither operation fails.
class StepEventSink {
public:
    virtual ~StepEventSink() = default;
    // Whether payloads are wanted at all: a sink that drops them spares the
    // recorder building them.
    [[nodiscard]] virtual bool listening() const noexcept { return true; }
    virtual void step_started(const StepActivePayload& payload) = 0;
    virtual void step_finished(const StepDonePayload& payload) = 0;
    // A completed step: step_finished of its payload, for a sink that can
    // take the element's id and writes where they are. `context_text` is
    // context_json of the context when the step's record has it written,
    // else empty.
    virtual void step_completed(const Element& element, std::uint64_t step_index,
                                const TrailEntryView& entry, const VelkValue& context,
                                std::string_view context_text) {
        (void)context_text;
        step_finished(StepDonePayload{
            .element_id = element.id,
            .step_index = step_index,
            .writes = element.writes,
            .error = std::nullopt,
            .trail_entry = entry_of(entry),
            .context = context,
        });
    }
};

// Sends "step-active" and "step-done" to the page through the run's control.
// With a series, the completed steps are noted there for the run's answer
// (SentSteps) and each event takes room the size of the last.
class PageStepSink final : public StepEventSink {
public:
    explicit PageStepSink(const RunControl& control, StepDoneSeries* series = nullptr) noexcept
        : control_(control), series_(series) {}
    void step_started(const StepActivePayload& payload) override;
    void step_finished(const StepDonePayload& payload) override;
    void step_completed(const Element& element, std::uint64_t step_index,
                        const TrailEntryView& entry, const VelkValue& context,
                        std::string_view context_text) override;

private:
    const RunControl& control_;
    StepDoneSeries* series_;
};

// Where a recorder that leaves its texts to another thread notes what
// happened (StepTextThread, which writes the records and sends the events
// in the order noted).
class StepNotes {
public:
    virtual ~StepNotes() = default;
    // A step started.
    virtual void started(const Element& element, std::uint64_t step_index) = 0;
    // An element finished with `context`: its record's sequence number and
    // times (current_second), and its step index when it is a step.
    virtual void done(const Element& element, std::optional<std::uint64_t> step_index,
                      std::uint64_t seq, std::int64_t start, std::int64_t end,
                      const VelkValue& context) = 0;
    // An element whose failure the caller received, with the context it was
    // given: its "failed" record, no event.
    virtual void failed(const Element& element, std::uint64_t seq, std::int64_t start,
                        std::int64_t end, const VelkValue& context) = 0;
    // Waits until everything noted so far is written and sent.
    virtual void drain() = 0;
};

// Drops everything (the step run).
class DiscardingStepSink final : public StepEventSink {
public:
    [[nodiscard]] bool listening() const noexcept override { return false; }
    void step_started(const StepActivePayload&) override {}
    void step_finished(const StepDonePayload&) override {}
};

// One finished element as the recorder keeps it: a TraceRecord whose context
// is still the value (a copy shares the run's storage, so keeping one per
// element costs no conversion); it becomes JSON only where it is written.
struct StepRecord {
    std::uint64_t seq = 0;
    std::string element_id;
    // element_category
    std::string kind;
    std::string start_time;
    std::string end_time;
    // After the element; for a failed one, as the caller gave it.
    VelkValue context;
    // "ok" or "failed".
    std::string status;
};

// The record as the trace files hold it: context_state is context_json of
// the context.
[[nodiscard]] TraceRecord to_trace_record(const StepRecord& record);
[[nodiscard]] std::vector<TraceRecord> to_trace_records(std::span<const StepRecord> records);

// The step that started last: id and step index.
struct CurrentStep {
    std::string id;
    std::uint64_t index = 0;
};

class TrailRecorder final : public ElementObserver {
public:
    // `step_map` must outlive the recorder. `pacer` waits the step delay
    // (a closed registry cuts it short); none means the delay must be 0. A
    // sink that is not listening (the step run's) also spares the trail:
    // nobody reads it there.
    TrailRecorder(StepEventSink& sink, const StepMap& step_map, std::uint64_t step_delay_ms,
                  const RunControl* pacer, std::uint64_t next_seq, std::vector<TrailEntry> trail);

    // record_step_start: notes the start time; for a step, waits the delay,
    // makes it the current step and reports "step-active".
    void on_element_start(const Element& element) override;
    // record_step_ok: the "ok" record; for a step, its trail entry, its
    // "step-done" and one more step run.
    void on_element_done(const Element& element, const VelkValue& context) override;
    void on_connector_call(const ConnectorCallRecord&) override {}

    // The "failed" record of an element whose failure the caller received;
    // no trail entry, no event.
    void record_step_failure(const Element& element, const VelkValue& context);

    // Room for `count` records in all, for a caller that knows how many
    // elements it runs at most.
    void reserve_records(std::size_t count) { records_.reserve(count); }

    // From now on (until called with none) the records and the events of
    // steps are noted to `notes`, which writes them elsewhere instead of
    // keeping the records in records(): for a run whose trace is written as
    // it goes on. The trail, the current step, the step count and the delay
    // stay here.
    void defer_texts_to(StepNotes* notes) noexcept { deferred_ = notes; }

    // Appends an entry that the caller makes (the closing one of a run).
    void add_trail_entry(TrailEntry entry) { trail_.push_back(std::move(entry)); }
    // From now on the entries of completed steps, sent with "step-done",
    // are left out of the trail: a sink that notes them has them
    // (SentSteps).
    void leave_sent_entries_to_sink() noexcept { keeps_sent_entries_ = false; }

    [[nodiscard]] const std::vector<TrailEntry>& trail() const noexcept { return trail_; }
    [[nodiscard]] const std::vector<StepRecord>& records() const noexcept { return records_; }
    [[nodiscard]] std::vector<StepRecord> take_records() noexcept { return std::move(records_); }
    [[nodiscard]] std::vector<TrailEntry> take_trail() noexcept { return std::move(trail_); }
    [[nodiscard]] const std::optional<CurrentStep>& current_step() const noexcept {
        return current_step_;
    }
    [[nodiscard]] std::uint64_t steps_run() const noexcept { return steps_run_; }

private:
    // The start time noted for an element id.
    struct StartTime {
        std::string id;
        std::int64_t second = 0;
    };

    // The start noted for `element`, which is no longer open; `end` when
    // none was.
    std::int64_t take_start(const Element& element, std::int64_t end);
    // Keeps the record of `element`, whose category is `kind`, ending at
    // `end`.
    void record(const Element& element, std::string_view kind, const VelkValue& context,
                std::string_view status, std::int64_t end);
    // The step index of an element that is a step, or none; the last answer
    // is kept, since an element's done follows its start.
    [[nodiscard]] const std::uint64_t* step_index(const Element& element);

    std::vector<TrailEntry> trail_;
    std::vector<StepRecord> records_;
    StepNotes* deferred_ = nullptr;
    // The texts of a record's start and end.
    TimestampText start_text_;
    TimestampText end_text_;
    std::optional<CurrentStep> current_step_;
    StepEventSink& sink_;
    const StepMap& step_map_;
    // One entry per id started and not yet recorded, in [0, open_starts_):
    // only a group and its children are open at once, so a short list beats
    // a hash map, and the slots past the open ones keep their buffers.
    std::vector<StartTime> start_times_;
    std::size_t open_starts_ = 0;
    // The element last looked up in the step map and its step index there.
    const Element* looked_up_ = nullptr;
    const std::uint64_t* looked_up_index_ = nullptr;
    std::uint64_t step_delay_ms_;
    const RunControl* pacer_;
    std::uint64_t steps_run_ = 0;
    std::uint64_t next_seq_;
    bool keeps_sent_entries_ = true;
};

// The "step_completed" entry of a step: its id, the index, its title when not
// empty, its category, now.
[[nodiscard]] TrailEntry step_trail_entry(const Element& element, std::uint64_t step_index);

} // namespace velk::app
