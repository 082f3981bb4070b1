#pragma once

// Recording runs in a runs directory: the trace file and the manifest entry
// of a run, written under the run's lock, the manifest update and a trace's
// continuation also under the runs directory's lock (run_locks.hpp), so that
// runs, resumes and step runs that end at the same time lose nothing. The
// files are replaced atomically: a process killed meanwhile leaves the old
// or the new file, never a torn one.

#include "run/trail_recorder.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/trace.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

// What became of recording a new run.
struct NewTraceOutcome {
    // write_trace's failure ("Kann runs/-Verzeichnis nicht anlegen: {}",
    // "Trace-Schreiben fehlgeschlagen: {}"); the manifest is then not
    // touched.
    std::expected<void, std::string> trace;
    // update_manifest's failure (its lock's included); success when the
    // trace failed.
    std::expected<void, std::string> manifest;
};

// The file text of the trace `head` with `records` as its records (those of
// `head` are not written): trace_to_json's text (trace.hpp) of the same
// trace, written straight from the records' context values. It is
// trace_text_head, then the text of a TraceRecordsText that got the records.
[[nodiscard]] std::string new_trace_text(const VelkTrace& head,
                                         std::span<const StepRecord> records);

// The start of the file text of the trace `head`, up to and including the
// bracket that opens its records.
[[nodiscard]] std::string trace_text_head(const VelkTrace& head);

// The rest of a trace's file text after trace_text_head, made record by
// record as a run goes on: the records laid out as they stand in the file,
// then the closing brackets. The head's text does not affect it, so the
// records can be written before the head is known.
class TraceRecordsText {
public:
    TraceRecordsText();

    // Appends the record's text.
    void add(const StepRecord& record);
    // Appends the record that `compact` holds as a compact writer wrote it
    // (RecordTexts).
    void add_text(std::string_view compact);
    // How many bytes pending_text() holds.
    [[nodiscard]] std::size_t pending() const noexcept;
    // The text appended since the last drop, valid until the next change.
    [[nodiscard]] std::string_view pending_text() const noexcept;
    // Forgets that text, keeping its room for what comes next.
    void drop_pending() noexcept;
    // The text still pending, then the end of the trace; nothing can be
    // added afterwards.
    [[nodiscard]] std::string finish();

private:
    json::JsonWriter out_;
    // Bytes at the start of out_'s text that belong to no record.
    std::size_t skip_ = 0;
};

// The head of a new run's trace as written when the run ends with `status`:
// "finished_at" now, or null for "awaiting"; no records.
[[nodiscard]] VelkTrace new_trace_head(const Flow& flow, std::string run_id,
                                       const std::string& started_at, const std::string& status);

// Writes the trace `head` with `records` (new_trace_text) into `runs_dir`
// and then puts its entry (run id, start, status, flow id, the trace file's
// name) into the manifest.
[[nodiscard]] NewTraceOutcome record_new_trace(const std::filesystem::path& runs_dir,
                                               const VelkTrace& head,
                                               std::span<const StepRecord> records);

// Puts the entry of the run `head` whose trace was written to `trace_path`
// (run id, start, status, flow id, the trace file's name) into the
// manifest, as record_new_trace does; update_manifest's failures.
[[nodiscard]] std::expected<void, std::string>
record_run_entry(const std::filesystem::path& runs_dir, const VelkTrace& head,
                 const std::filesystem::path& trace_path);

// The highest "seq" of the stored trace of `run_id` plus one; 0 when the trace
// has no records or cannot be read.
[[nodiscard]] std::uint64_t next_trace_seq(const std::filesystem::path& runs_dir,
                                           std::string_view run_id);

// Continues the trace of `run_id`: reads it (read_trace), appends `records`,
// sets the status and finished_at (now for "ok" and "error", none
// otherwise), writes it whole (write_trace: the name of its first write) and
// replaces the run's manifest entry (or adds one) naming that file. Fails
// with the first error of these steps, unchanged ("Trace-Datei lesen: {}",
// "Trace-Parse: {}", write_trace's, update_manifest's, a lock's).
[[nodiscard]] std::expected<void, std::string>
append_resume_trace(const std::filesystem::path& runs_dir, std::string_view run_id,
                    std::vector<TraceRecord> records, std::string_view status);

} // namespace velk::app
