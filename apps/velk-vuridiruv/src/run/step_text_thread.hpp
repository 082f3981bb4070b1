#pragma once

// The texts of a run's steps made on a thread of their own. Writing an
// element's trace record and its "step-done" event costs the run thread
// more than executing the element; with this thread the run thread only
// notes what happened (the element, its step index, sequence number and
// times, and the compact text of the context it left) and goes on with the
// next element, while this thread writes the records (RecordTexts), hands
// them to the trace stream, and sends "step-active" and "step-done" in the
// order the run noted them.
//
// The context is written on the run thread (ContextTexts): its storage is
// the run's, and a thread that read it while the run goes on changing it
// would pull its nodes away from the run thread's cache at every step.
//
// The notes go through a ring of fixed size with counters the two sides
// read without a lock; a run whose contexts are large also waits once their
// texts in the ring pass a few MiB. Neither side is woken for every note, which would
// cost more than the texts: the writing side sleeps until a few notes are
// waiting or a millisecond has passed (a step that runs long is shown
// active while it does), and the run thread, when the texts fall a whole
// ring behind, until half of it is written.
//
// One run thread notes; the sink, the records and the hand-over are this
// thread's from construction until drain() or finish() returns, and the
// caller's from then until the next note. Without a thread of its own (none
// could be made, or after finish()) each note is written at once on the
// caller's thread: the texts are the same either way.

#include "run/record_texts.hpp"
#include "run/timestamp_text.hpp"
#include "run/trail_recorder.hpp"
#include "velk/core/model.hpp"
#include "velk/core/value.hpp"
#include "wire/value_text.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velk::app {

class TraceStream;

// Hands a run's records to its trace stream in batches, or drops them (a
// space that keeps no traces: no stream).
class RecordHandOver {
public:
    RecordHandOver(RecordTexts& records, TraceStream* stream) noexcept
        : records_(records), stream_(stream) {}

    // Hands over the records written since the last time.
    void hand_over();
    // The same once enough records are written to be worth a batch.
    void hand_over_if_full();

private:
    RecordTexts& records_;
    TraceStream* stream_;
    // Buffers for the next records.
    RecordBatch room_;
};

class StepTextThread final : public StepNotes {
public:
    // `sink`, `records` and `hand_over` must outlive this object.
    StepTextThread(StepEventSink& sink, RecordTexts& records, RecordHandOver& hand_over);
    StepTextThread(const StepTextThread&) = delete;
    StepTextThread& operator=(const StepTextThread&) = delete;
    // finish().
    ~StepTextThread() override;

    // A step started: its "step-active".
    void started(const Element& element, std::uint64_t step_index) override;
    // An element finished: its "ok" record with sequence number `seq`,
    // started and ended at the seconds given, with `context`; for a step
    // (a step index), its "step-done" with the "step_completed" trail entry
    // at `end`.
    void done(const Element& element, std::optional<std::uint64_t> step_index, std::uint64_t seq,
              std::int64_t start, std::int64_t end, const VelkValue& context) override;
    // An element failed: its "failed" record with `context`.
    void failed(const Element& element, std::uint64_t seq, std::int64_t start, std::int64_t end,
                const VelkValue& context) override;

    // Waits until every note so far is written and sent.
    void drain() override;
    // drain(), then ends the thread: notes after it are written at once.
    void finish();

private:
    struct Note {
        enum class Kind : std::uint8_t { Started, Done, Failed, End };
        Kind kind = Kind::End;
        const Element* element = nullptr;
        std::optional<std::uint64_t> step_index;
        std::uint64_t seq = 0;
        std::int64_t start = 0;
        std::int64_t end = 0;
        // Done and Failed: the context's compact text. The slot keeps its
        // buffer.
        std::string context;
    };

    // The slot for the next note, once there is room: filled, then noted().
    Note& next_slot();
    // Notes the record of a finished element (Done or Failed).
    void note_record(Note::Kind kind, const Element& element,
                     std::optional<std::uint64_t> step_index, std::uint64_t seq, std::int64_t start,
                     std::int64_t end, const VelkValue& context);
    void noted();
    // Waits until the writing side has taken the notes up to `until`.
    void wait_for_taken(std::uint32_t until);
    // Wakes the writing side when it sleeps and `force` or enough notes
    // wait.
    void wake_writer(bool force);
    void run();
    void write(const Note& note);

    StepEventSink& sink_;
    RecordTexts& records_;
    // The run thread's: the contexts' texts.
    ContextTexts contexts_;
    // The slot the notes go to without a thread.
    Note inline_note_;
    RecordHandOver& hand_over_;
    // The writing side's time stamp texts: a record's start and its end.
    TimestampText start_text_;
    TimestampText end_text_;

    // Note n lies in ring_[n % ring_.size()] while taken_ <= n < noted_.
    // Counts wrap: the ring is far smaller than their range. Each side
    // writes its own count and flags on cache lines of their own, so that a
    // note does not pull a line the other side writes.
    std::vector<Note> ring_;
    alignas(64) std::atomic<std::uint32_t> noted_{0};
    alignas(64) std::atomic<std::uint32_t> taken_{0};
    // Who sleeps: set before and read after the counts (sequentially
    // consistent), so that no wake is lost.
    alignas(64) std::atomic<bool> writer_sleeps_{false};
    alignas(64) std::atomic<bool> run_waits_{false};
    // The count of taken notes the run thread waits for.
    std::atomic<std::uint32_t> run_waits_for_{0};
    // Set by drain() and finish(): the writing side takes every note at once.
    std::atomic<bool> hurry_{false};
    // The run thread's last reading of taken_: it reads the count again
    // only when that one leaves no room.
    alignas(64) std::uint32_t taken_seen_ = 0;
    // The bytes of the contexts noted since the texts were last waited for.
    std::size_t pending_bytes_ = 0;
    std::mutex sleep_mutex_;
    std::condition_variable notes_came_;
    std::condition_variable notes_taken_;
    std::thread thread_;
};

} // namespace velk::app
