#pragma once

// The trace file of a new run, made while the run goes on instead of after
// it. Each record's text is written as it is made (RecordTexts); the thread
// that adds the records lays them out as the file holds them
// (TraceRecordsText, trace_store.hpp), and a writer thread of the stream
// puts the text into the file's temporary replacement (StagedReplace) a
// chunk at a time as it grows, which a third thread flushes to the disk
// step by step (BackgroundFlush): the disk is busy with the file during the
// run and the final flush has little left.
//
// The head of the file comes before the records but is known only at the
// end ("finished_at", "status"). The records are placed after the head a
// run completing now would have: when the run does complete, its head has
// that length and goes in front of them; otherwise (a failed or paused run)
// the records are read back from the file and the whole text is written
// anew. Text the file does not hold (no file could be made, a write into it
// failed) is kept in memory instead. Either way the file's bytes are
// new_trace_text's, replaced atomically.
//
// The file is staged in the runs directory that the run began with, held
// open. It is committed there only while the runs directory's path still
// leads to that directory; when the directory was removed, moved away or
// replaced during the run, the trace goes where its path leads now (created
// when missing), beside the manifest that will name it.
//
// A trace longer than runs_file_cap() (trace.hpp) could not be read back:
// from the moment it grows past that, no more of it is stored and the run is
// not recorded.
//
// Not thread-safe: one thread at a time adds, waits and writes.

#include "run/background_flush.hpp"
#include "run/record_texts.hpp"
#include "run/trace_store.hpp"
#include "velk/base/os/atomic_file.hpp"

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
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

    // Lays out the next records, in order, and gives their batch back for
    // its buffers: the records of a run go through the same memory instead
    // of fresh memory each time.
    [[nodiscard]] RecordBatch add(RecordBatch records);

    // Waits until every record added is in the file (or kept in memory).
    void wait();

    // wait(), then writes the trace with `head` (the run's final one) under
    // the start's file name and gives the file's path. Failures, with the
    // system's error: write_trace_parts's ("Kann runs/-Verzeichnis nicht
    // anlegen: {}", "Trace-Schreiben fehlgeschlagen: {}"), and the latter
    // too when the staged file fails at the end or cannot give back its
    // records, or with "file too large (over 1 GiB)" (the cap) when the
    // trace grew past runs_file_cap(). Called once.
    [[nodiscard]] std::expected<std::filesystem::path, std::string> write(const VelkTrace& head);

private:
    void run_writer();
    // Hands the text laid out so far to the writer thread as a chunk (stores
    // it without one) and drops it.
    void write_pending();
    // Stores the text laid out so far on this thread and drops it.
    void store_pending();
    void store_chunk(std::string_view chunk);
    // Ends the early flushes; the staged file is the stream's alone again.
    void stop_flushing();

    // Which directory a path leads to.
    struct DirIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        friend bool operator==(const DirIdentity&, const DirIdentity&) = default;
    };
    [[nodiscard]] static std::optional<DirIdentity> identity_of(const std::filesystem::path& dir);

    std::filesystem::path runs_dir_;
    std::string file_name_;
    // The directory staged_ was made in.
    std::optional<DirIdentity> staged_dir_;
    // The length of the head the records were placed after.
    std::uint64_t body_offset_ = 0;

    // The adding thread's.
    TraceRecordsText body_;
    // From here on the writer thread's until wait() returns.
    // The records' text as far as the staged file does not hold it: all of
    // it without a file, from the first failed write on with one.
    std::vector<std::string> chunks_;
    std::uint64_t body_size_ = 0;
    std::optional<StagedReplace> staged_;
    // Whether a write into staged_ failed: it stays until the flushes end.
    bool staged_failed_ = false;
    // Whether the text grew past runs_file_cap(): nothing more is stored.
    bool too_large_ = false;
    // The error that lost part of the text (the file could not give back
    // what it held when a write into it failed).
    std::optional<std::error_code> lost_;
    std::unique_ptr<BackgroundFlush> flush_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> queued_;
    // Chunks stored, their buffers for the next ones.
    std::vector<std::string> spent_;
    bool closing_ = false;
    bool abandoned_ = false;
    std::thread writer_;
    bool waited_ = false;
};

// record_new_trace (trace_store.hpp) for a run whose records went to
// `stream` while it ran: the same file, entry and failures.
[[nodiscard]] NewTraceOutcome record_new_trace(const std::filesystem::path& runs_dir,
                                               const VelkTrace& head, TraceStream& stream);

} // namespace velk::app
