// A run's step texts, made on a thread of their own.

#include "run/step_text_thread.hpp"

#include "run/trace_stream.hpp"
#include "velk/app/flow_view.hpp"
#include "wire/trail_entry_view.hpp"

#include <chrono>
#include <string>
#include <system_error>
#include <utility>

namespace velk::app {
namespace {

// How many records go to the trace stream at once: few enough to keep its
// writer busy during the run, enough that handing them over costs nothing
// next to making them.
constexpr std::size_t records_per_hand_over = 64;

// How far the texts may fall behind the run, in notes and in the bytes of
// their contexts' texts: past either, the run waits. A slot keeps the buffer
// of its context's text up to a size: after the first round the ring
// allocates nothing for the contexts of most flows, and holds a few MiB at
// most for any.
constexpr std::size_t ring_size = 512;
constexpr std::size_t max_pending_bytes = std::size_t{8} << 20;
constexpr std::size_t max_kept_text = std::size_t{16} << 10;

// The writing side sleeps until this many notes wait, or for this long.
constexpr std::uint32_t wake_after_notes = 128;
constexpr std::chrono::milliseconds writer_nap{1};

} // namespace

void RecordHandOver::hand_over() {
    RecordBatch batch = records_.take(std::move(room_));
    room_ = stream_ != nullptr ? stream_->add(std::move(batch)) : std::move(batch);
}

void RecordHandOver::hand_over_if_full() {
    if (records_.size() >= records_per_hand_over)
        hand_over();
}

StepTextThread::StepTextThread(StepEventSink& sink, RecordTexts& records, RecordHandOver& hand_over)
    : sink_(sink), records_(records), hand_over_(hand_over), ring_(ring_size) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread: every note is written as it comes.
    }
}

StepTextThread::~StepTextThread() {
    finish();
}

void StepTextThread::started(const Element& element, std::uint64_t step_index) {
    Note& note = next_slot();
    note.kind = Note::Kind::Started;
    note.element = &element;
    note.step_index = step_index;
    noted();
}

void StepTextThread::done(const Element& element, std::optional<std::uint64_t> step_index,
                          std::uint64_t seq, std::int64_t start, std::int64_t end,
                          const VelkValue& context) {
    note_record(Note::Kind::Done, element, step_index, seq, start, end, context);
}

void StepTextThread::failed(const Element& element, std::uint64_t seq, std::int64_t start,
                            std::int64_t end, const VelkValue& context) {
    note_record(Note::Kind::Failed, element, std::nullopt, seq, start, end, context);
}

void StepTextThread::note_record(Note::Kind kind, const Element& element,
                                 std::optional<std::uint64_t> step_index, std::uint64_t seq,
                                 std::int64_t start, std::int64_t end, const VelkValue& context) {
    Note& note = next_slot();
    note.kind = kind;
    note.element = &element;
    note.step_index = step_index;
    note.seq = seq;
    note.start = start;
    note.end = end;
    if (note.context.capacity() > max_kept_text)
        std::string().swap(note.context);
    else
        note.context.clear();
    {
        json::CompactText out(note.context);
        contexts_.write(out, context);
    }
    const std::size_t bytes = note.context.size();
    noted();
    if (!thread_.joinable())
        return;
    // Counted from the last time the texts were seen caught up.
    pending_bytes_ += bytes;
    if (pending_bytes_ > max_pending_bytes) {
        wait_for_taken(noted_.load(std::memory_order_relaxed));
        pending_bytes_ = 0;
    }
}

StepTextThread::Note& StepTextThread::next_slot() {
    if (!thread_.joinable())
        return inline_note_;
    const std::uint32_t noted = noted_.load(std::memory_order_relaxed);
    if (noted - taken_seen_ == ring_.size()) {
        taken_seen_ = taken_.load(std::memory_order_acquire);
        if (noted - taken_seen_ == ring_.size()) {
            wait_for_taken(noted - static_cast<std::uint32_t>(ring_.size() / 2));
            taken_seen_ = taken_.load(std::memory_order_acquire);
        }
    }
    return ring_[noted % ring_.size()];
}

void StepTextThread::noted() {
    if (!thread_.joinable()) {
        write(inline_note_);
        return;
    }
    noted_.store(noted_.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
    wake_writer(false);
}

void StepTextThread::wait_for_taken(std::uint32_t until) {
    // `until` lies at most a ring ahead of the count: the difference tells
    // whether the count reached it, across a wrap too.
    const auto reached = [&] {
        return static_cast<std::int32_t>(taken_.load(std::memory_order_seq_cst) - until) >= 0;
    };
    std::unique_lock lock(sleep_mutex_);
    run_waits_for_.store(until, std::memory_order_relaxed);
    run_waits_.store(true, std::memory_order_seq_cst);
    notes_taken_.wait(lock, reached);
    run_waits_.store(false, std::memory_order_relaxed);
}

void StepTextThread::wake_writer(bool force) {
    if (!writer_sleeps_.load(std::memory_order_seq_cst))
        return;
    if (!force && noted_.load(std::memory_order_relaxed) - taken_.load(std::memory_order_relaxed) <
                      wake_after_notes)
        return;
    const std::lock_guard lock(sleep_mutex_);
    notes_came_.notify_one();
}

void StepTextThread::drain() {
    if (!thread_.joinable())
        return;
    hurry_.store(true, std::memory_order_seq_cst);
    wake_writer(true);
    wait_for_taken(noted_.load(std::memory_order_relaxed));
    hurry_.store(false, std::memory_order_relaxed);
    pending_bytes_ = 0;
}

void StepTextThread::finish() {
    if (!thread_.joinable())
        return;
    next_slot().kind = Note::Kind::End;
    noted();
    hurry_.store(true, std::memory_order_seq_cst);
    wake_writer(true);
    thread_.join();
}

void StepTextThread::run() {
    std::uint32_t taken = taken_.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint32_t noted = noted_.load(std::memory_order_acquire);
        if (taken == noted) {
            std::unique_lock lock(sleep_mutex_);
            writer_sleeps_.store(true, std::memory_order_seq_cst);
            notes_came_.wait_for(lock, writer_nap, [&] {
                const std::uint32_t waiting = noted_.load(std::memory_order_seq_cst) - taken;
                return waiting >= wake_after_notes ||
                       (waiting != 0 && hurry_.load(std::memory_order_seq_cst));
            });
            writer_sleeps_.store(false, std::memory_order_relaxed);
            continue;
        }
        for (; taken != noted; ++taken) {
            Note& current = ring_[taken % ring_.size()];
            const bool end = current.kind == Note::Kind::End;
            write(current);
            taken_.store(taken + 1, std::memory_order_seq_cst);
            if (run_waits_.load(std::memory_order_seq_cst) &&
                taken + 1 == run_waits_for_.load(std::memory_order_relaxed)) {
                const std::lock_guard lock(sleep_mutex_);
                notes_taken_.notify_one();
            }
            if (end)
                return;
        }
    }
}

void StepTextThread::write(const Note& note) {
    if (note.kind == Note::Kind::Started) {
        sink_.step_started(StepActivePayload{note.element->id, *note.step_index});
        return;
    }
    if (note.kind != Note::Kind::Done && note.kind != Note::Kind::Failed)
        return;
    const Element& element = *note.element;
    const std::string category = element_category(element);
    const std::string_view end = end_text_.of(note.end);
    const std::string_view context = records_.add(
        RecordFields{
            .seq = note.seq,
            .element_id = element.id,
            .kind = category,
            .start_time = start_text_.of(note.start),
            .end_time = end,
            .status = note.kind == Note::Kind::Done ? "ok" : "failed",
        },
        std::string_view(note.context));
    if (note.step_index) {
        // The sink takes the context's text; the value is not needed.
        static const VelkValue unused;
        sink_.step_completed(element, *note.step_index,
                             step_entry_view(element, *note.step_index, category, end), unused,
                             context);
    }
    hand_over_.hand_over_if_full();
}

} // namespace velk::app
