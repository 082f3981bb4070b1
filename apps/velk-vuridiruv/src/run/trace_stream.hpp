#pragma once

// The trace file of a new run, made while the run goes on instead of after
// it. A writer thread of the stream lays the records out as the file holds
// them (TraceRecordsText, trace_store.hpp) and releases their context
// snapshots; the text goes into the file's temporary replacement
// (StagedReplace) as it grows, so that the disk is busy with it during the
// run and the final flush has little left.
//
// The head of the file comes before the records but is known only at the
// end ("finished_at", "status"). The records are placed after the head a
// run completing now would have: when the run does complete, its head has
// that length and goes in front of them; otherwise (a failed or paused run,
// a write that failed) the whole text is written anew from the kept parts.
// Either way the file's bytes are new_trace_text's, replaced atomically.
//
// Not thread-safe: one run thread adds, waits and writes.

#include "run/trace_store.hpp"
#include "velk/base/os/atomic_file.hpp"

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velk::app {

class TraceStream {
public:
    // Starts the trace of the run `head` in `runs_dir` under
    // trace_file_name(head): run id, flow and start as they will stay,
    // "finished_at" and "status" as a run completing now would have them.
    // Without a thread or the temporary file the stream still works, on the
    // caller's thread or in memory.
    TraceStream(const std::filesystem::path& runs_dir, const VelkTrace& head);
    TraceStream(const TraceStream&) = delete;
    TraceStream& operator=(const TraceStream&) = delete;
    // Stops the writer thread; an unwritten trace leaves no file behind.
    ~TraceStream();

    // The next records, in order. Records laid out meanwhile are destroyed
    // here, on the thread that made them: freeing them on the writer thread
    // would make the two threads contend for the allocator's locks.
    void add(std::vector<StepRecord> records);

    // Waits until every record added is laid out.
    void wait();

    // wait(), then writes the trace with `head` (the run's final one) under
    // the start's file name and gives the file's path. Failures:
    // write_trace_parts's ("Kann runs/-Verzeichnis nicht anlegen: {}",
    // "Trace-Schreiben fehlgeschlagen: {}"). Called once.
    [[nodiscard]] std::expected<std::filesystem::path, std::string> write(const VelkTrace& head);

private:
    void run_writer();
    // Lays out the records and stores full chunks; with `last`, stores the
    // rest too.
    void lay_out(std::vector<StepRecord>& records, bool last);
    void store_chunk(std::string chunk);

    std::filesystem::path runs_dir_;
    std::string file_name_;
    // The length of the head the records were placed after.
    std::uint64_t body_offset_ = 0;

    // The writer thread's until wait() returns.
    TraceRecordsText body_;
    std::vector<std::string> chunks_;
    std::uint64_t body_size_ = 0;
    std::optional<StagedReplace> staged_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<StepRecord>> queued_;
    // Laid out, waiting to be destroyed by the adding thread.
    std::vector<std::vector<StepRecord>> done_;
    bool closing_ = false;
    bool abandoned_ = false;
    std::thread writer_;
    bool waited_ = false;
};

} // namespace velk::app
