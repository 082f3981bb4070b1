#pragma once

// Run trace files: one file per recorded run in the runs directory of a flow
// space, holding the run's identity, its state and one record per executed
// element with a snapshot of the context after it.
//
// File: pretty-printed JSON (two-space indentation, line feeds only, no line
// break after the closing brace), keys in field order, "finished_at" written
// as null when absent. Name: trace_file_name().
//
// Writing replaces the file atomically: a reader sees the whole old or the
// whole new trace, and a failed rewrite leaves the earlier trace in place.
// Neither operation locks; appends to one run's trace (read, append, write,
// manifest update) are serialised by the caller with lock_run()
// (run_locks.hpp).

#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/base/json/json_writer.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// One executed element.
struct TraceRecord {
    std::uint64_t seq = 0;
    std::string element_id;
    std::string kind;
    std::string start_time;
    std::string end_time;
    json::JsonValue context_state;
    std::string status;

    friend bool operator==(const TraceRecord&, const TraceRecord&) = default;
};

// One run's trace file.
struct VelkTrace {
    std::string run_id;
    std::string flow_id;
    std::string flow_version;
    std::string started_at;
    std::optional<std::string> finished_at;
    std::string status;
    std::vector<TraceRecord> records;

    friend bool operator==(const VelkTrace&, const VelkTrace&) = default;
};

// "{date}_{time}_{flow}_{run}.velktrace":
//   date  the ASCII digits and hyphens of `started_at` before its first 'T'
//         ("0000-00-00" when there is no 'T' or nothing is kept);
//   time  the first six ASCII digits after that 'T' ("000000" when none);
//   flow  the first 64 characters of `flow_id`, every one that is not an ASCII
//         letter, digit, '-', '.' or '_' turned into '-', hyphens trimmed from
//         both ends ("flow" when nothing is left);
//   run   the first 8 characters of `run_id` ("run" when it is empty), with
//         '/' and NUL turned into '-' so that the name stays one plain name.
[[nodiscard]] std::string trace_file_name(std::string_view started_at, std::string_view flow_id,
                                          std::string_view run_id);
[[nodiscard]] std::string trace_file_name(const VelkTrace& trace);

// The file text of a trace.
[[nodiscard]] std::string trace_to_json(const VelkTrace& trace);

// The pieces of that text, for writers that make it from other records: the
// opening brace, the six head fields, the "records" key and the opening
// bracket of its array; and one record object, in `w`'s layout.
void write_trace_head(json::JsonWriter& w, const VelkTrace& trace);
void write_trace_record(json::JsonWriter& w, const TraceRecord& record);

// Reads a trace file text: one object with the seven keys in any order (other
// keys skipped, a repeated key refused) or an array of the seven values; the
// same for each record. The error text ends "at line L column C".
[[nodiscard]] json::JsonResult<VelkTrace> parse_trace(std::string_view text);

// The largest trace or manifest file that is read: 1 GiB. No trace larger
// than that is written either (write_trace_parts), so that every recorded
// run can be read back.
[[nodiscard]] std::uint64_t runs_file_cap() noexcept;
// Sets that size for the whole process, in whole MiB, so that tests can show
// what happens beyond it with a small file; the program never calls it.
void set_runs_file_cap(std::uint64_t cap) noexcept;

// Writes `trace` into `runs_dir` (created with its parents when missing) under
// trace_file_name() and gives the file's path. Failures:
//   "Kann runs/-Verzeichnis nicht anlegen: {}"
//   "Trace-Schreiben fehlgeschlagen: {}"
[[nodiscard]] std::expected<std::filesystem::path, std::string>
write_trace(const std::filesystem::path& runs_dir, const VelkTrace& trace);

// write_trace for a file text that the caller made in trace_to_json's form
// (a run writes its records straight from its context values, sparing the
// JSON tree of every snapshot), under `file_name` (trace_file_name). The
// text is not checked. Same failures as write_trace.
[[nodiscard]] std::expected<std::filesystem::path, std::string>
write_trace_text(const std::filesystem::path& runs_dir, std::string_view file_name,
                 std::string_view text);

// write_trace_text for a text given as consecutive parts (a run's records
// serialized while it went on), so that they need not be joined first.
// Same failures; a text longer than runs_file_cap() is not written:
//   "Trace-Schreiben fehlgeschlagen: file too large (over 1 GiB)"
[[nodiscard]] std::expected<std::filesystem::path, std::string>
write_trace_parts(const std::filesystem::path& runs_dir, std::string_view file_name,
                  std::span<const std::string_view> parts);

// The trace stored for `run_id`: the file that the first manifest entry of
// that run id names when it exists, else "{run_id}.velktrace" (a manifest
// that cannot be read counts as one without the run; a "file" that is no
// plain file name counts as missing). The file and the manifest are read
// through read_runs_file's confinement and cap (a link out of the runs
// directory, a FIFO or an oversized file is refused at once). The stored
// trace is returned as it is, even when its own run id differs. Failures:
//   "Trace-Datei lesen: {}"  the file cannot be read or is not UTF-8, or it
//                            leads out of the runs directory ("Pfad liegt
//                            außerhalb des Flow-Verzeichnisses: {} (erlaubt:
//                            {})")
//   "Trace-Parse: {}"        the text is not a trace (parse_trace)
[[nodiscard]] std::expected<VelkTrace, std::string>
read_trace(const std::filesystem::path& runs_dir, std::string_view run_id);

} // namespace velk
