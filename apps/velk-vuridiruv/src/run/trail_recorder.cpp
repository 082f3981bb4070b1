// The trail recorder and the page's step sink.

#include "run/trail_recorder.hpp"

#include "velk/app/run_registry.hpp"
#include "wire/run_json.hpp"

#include <algorithm>
#include <span>
#include <utility>

namespace velk::app {

// Turns the start, completion and failure of a run's elements into numbered trace records and step
// events. The recorder notes an element's start second in a slot and takes it back when the
// element ends. From there a set deferred_ gets the raw values, or the recorder builds the record
// itself and tells its sink, which for a page emits the event through control_. Both ways draw
// from the same sequence counter. Elements missing from the step map are recorded too, but they
// are not counted as steps.
void PageStepSink::step_started(const StepActivePayload& payload) {
    control_.emit("step-active", step_active_json(payload));
}

void PageStepSink::step_finished(const StepDonePayload& payload) {
    StepDoneText text = step_done_text(payload);
    control_.emit_with_context("step-done", std::move(text.json), text.context_at);
}

void PageStepSink::step_completed(const Element& element, std::uint64_t step_index,
                                  const TrailEntryView& entry, const VelkValue& context,
                                  std::string_view context_text) {
    // Without a series the base class handles the step. With one, the entry joins the series'
    // trail first, because the event text below is made from that series.
    if (series_ == nullptr) {
        StepEventSink::step_completed(element, step_index, entry, context, context_text);
        return;
    }
    series_->trail.add(element, step_index, entry.timestamp);
    StepDoneText text = step_done_text(
        StepDoneView{
            .element_id = element.id,
            .step_index = step_index,
            .writes = element.writes,
            .error = nullptr,
            .trail_entry = entry,
            .context = context,
            .context_text = context_text,
        },
        *series_);
    control_.emit_with_context("step-done", std::move(text.json), text.context_at);
}

// The first record gets next_seq itself: a start value of 8 numbers the records 8, 9, 10.
TrailRecorder::TrailRecorder(StepEventSink& sink, const StepMap& step_map,
                             std::uint64_t step_delay_ms, const RunControl* pacer,
                             std::uint64_t next_seq, std::vector<TrailEntry> trail)
    : trail_(std::move(trail)), sink_(sink), step_map_(step_map), step_delay_ms_(step_delay_ms),
      pacer_(pacer), next_seq_(next_seq) {}

const std::uint64_t* TrailRecorder::step_index(const Element& element) {
    // Remembers the last lookup by the element's address, a miss included, so the start and end of
    // one element share a single search. This needs elements to stay at their address and the
    // map's entries to stay in place while the recorder works.
    if (looked_up_ != &element) {
        const auto step = step_map_.find(element.id);
        looked_up_ = &element;
        looked_up_index_ = step == step_map_.end() ? nullptr : &step->second;
    }
    return looked_up_index_;
}

void TrailRecorder::on_element_start(const Element& element) {
    // Taken before the delay: the pause counts in the step's duration. The
    // slots keep their buffers: stamping an element allocates nothing.
    const std::int64_t now = current_second();
    const auto open = std::span(start_times_).first(open_starts_);
    // An id that is still open gets its second overwritten, so no id holds two open slots and
    // take_start finds the latest start.
    if (const auto same = std::ranges::find(open, element.id, &StartTime::id); same != open.end()) {
        same->second = now;
    } else if (open_starts_ < start_times_.size()) {
        // Slots from open_starts_ on are free: with three slots and one open, index 1 is filled
        // and the count becomes 2.
        StartTime& slot = start_times_[open_starts_++];
        slot.id.assign(element.id);
        slot.second = now;
    } else {
        start_times_.push_back(StartTime{element.id, now});
        ++open_starts_;
    }
    const std::uint64_t* index = step_index(element);
    // The start stays noted for the record, but an unmapped element causes no delay and no event.
    if (index == nullptr)
        return;
    if (step_delay_ms_ != 0 && pacer_ != nullptr) {
        // The delay runs from the moment the last "step-done" went out.
        if (deferred_ != nullptr)
            deferred_->drain();
        // A closed registry ends the wait at once; the run stops before its
        // next top-level element (run_loop.hpp).
        (void)pacer_->pause(step_delay_ms_);
    }
    current_step_ = CurrentStep{element.id, *index};
    if (deferred_ != nullptr)
        deferred_->started(element, *index);
    else if (sink_.listening())
        sink_.step_started(StepActivePayload{element.id, *index});
}

// Closes the element's slot, so it works once per start. Without an open start it returns `end`,
// which gives the record a duration of zero.
std::int64_t TrailRecorder::take_start(const Element& element, std::int64_t end) {
    const auto open = std::span(start_times_).first(open_starts_);
    const auto same = std::ranges::find(open, element.id, &StartTime::id);
    if (same == open.end())
        return end;
    // The last open slot takes its place; the freed one keeps its buffers.
    std::swap(*same, open.back());
    // The span keeps its old length, so its back is now the freed slot. With A, B, C open and A
    // ending, the swap gives C, B, A, the count drops to 2 and A's second is read from the third
    // place.
    --open_starts_;
    return open.back().second;
}

void TrailRecorder::record(const Element& element, std::string_view kind, const VelkValue& context,
                           std::string_view status, std::int64_t end) {
    // Start and end have a formatter each, as one remembers a single second only. The texts are
    // copied because a later call overwrites them.
    records_.push_back(StepRecord{
        .seq = next_seq_++,
        .element_id = element.id,
        .kind = std::string(kind),
        .start_time = std::string(start_text_.of(take_start(element, end))),
        .end_time = std::string(end_text_.of(end)),
        .context = context,
        .status = std::string(status),
    });
}

void TrailRecorder::on_element_done(const Element& element, const VelkValue& context) {
    // One reading of the clock for the record's end and the trail entry:
    // the step completed at that moment.
    const std::int64_t end = current_second();
    if (deferred_ != nullptr) {
        const std::uint64_t* index = step_index(element);
        deferred_->done(element, index != nullptr ? std::optional(*index) : std::nullopt,
                        next_seq_++, take_start(element, end), end, context);
        // Only mapped elements count as steps, though the sequence number above is used up either
        // way.
        if (index != nullptr) {
            ++steps_run_;
            if (keeps_sent_entries_)
                trail_.push_back(entry_of(step_entry_view(
                    element, *index, element_category(element), end_text_.of(end))));
        }
        return;
    }
    const std::string category = element_category(element);
    record(element, category, context, "ok", end);
    const std::uint64_t* index = step_index(element);
    if (index == nullptr)
        return;
    // record() has just formatted this second, so the text is reused. The view holds until
    // end_text_ is asked for another second.
    const std::string_view now = end_text_.of(end);
    ++steps_run_;
    // With nobody listening the step is already recorded and counted, but it yields no event and
    // no trail entry.
    if (!sink_.listening())
        return;
    // The entry is written into the event where its parts are; a trail that
    // keeps sent entries gets a copy.
    const TrailEntryView entry = step_entry_view(element, *index, category, now);
    sink_.step_completed(element, *index, entry, context, {});
    if (keeps_sent_entries_)
        trail_.push_back(entry_of(entry));
}

// A failure takes the open start and a sequence number as a completion does, but leaves the step
// count and the trail as they are.
void TrailRecorder::record_step_failure(const Element& element, const VelkValue& context) {
    const std::int64_t end = current_second();
    if (deferred_ != nullptr) {
        deferred_->failed(element, next_seq_++, take_start(element, end), end, context);
        return;
    }
    record(element, element_category(element), context, "failed", end);
}

// Only the context changes form, from a value to JSON; the source record stays intact.
TraceRecord to_trace_record(const StepRecord& record) {
    return TraceRecord{
        .seq = record.seq,
        .element_id = record.element_id,
        .kind = record.kind,
        .start_time = record.start_time,
        .end_time = record.end_time,
        .context_state = context_json(record.context),
        .status = record.status,
    };
}

std::vector<TraceRecord> to_trace_records(std::span<const StepRecord> records) {
    std::vector<TraceRecord> out;
    out.reserve(records.size());
    for (const StepRecord& record : records)
        out.push_back(to_trace_record(record));
    return out;
}

TrailEntry step_trail_entry(const Element& element, std::uint64_t step_index) {
    // The view is copied into an entry within one expression, while the category and time it was
    // made from still exist.
    return entry_of(
        step_entry_view(element, step_index, element_category(element), current_timestamp()));
}

} // namespace velk::app
