#include "run/trace_store.hpp"

#include "velk/app/runs.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/runtime/run_locks.hpp"
#include "wire/run_json.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace velk::app {

std::string trace_text_head(const VelkTrace& head) {
    json::JsonWriter out(json::JsonStyle::Pretty);
    write_trace_head(out, head);
    return out.take();
}

TraceRecordsText::TraceRecordsText() : out_(json::JsonStyle::Pretty) {
    // The same nesting as in the file, so that the layout comes out the
    // same; the head written for that is not part of the text.
    out_.begin_object();
    out_.key("records");
    out_.begin_array();
    skip_ = out_.text().size();
}

void TraceRecordsText::add(const StepRecord& record) {
    write_step_record(out_, record);
}

void TraceRecordsText::add_text(std::string_view compact) {
    out_.compact_value(compact);
}

std::size_t TraceRecordsText::pending() const noexcept {
    return out_.text().size() - skip_;
}

std::string_view TraceRecordsText::pending_text() const noexcept {
    return std::string_view(out_.text()).substr(skip_);
}

void TraceRecordsText::drop_pending() noexcept {
    out_.drop_text();
    skip_ = 0;
}

std::string TraceRecordsText::finish() {
    out_.end_array();
    out_.end_object();
    return std::string(pending_text());
}

VelkTrace new_trace_head(const Flow& flow, std::string run_id, const std::string& started_at,
                         const std::string& status) {
    return VelkTrace{
        .run_id = std::move(run_id),
        .flow_id = flow.id,
        .flow_version = flow.version,
        .started_at = started_at,
        .finished_at =
            status == "awaiting" ? std::nullopt : std::optional<std::string>(now_timestamp()),
        .status = status,
        .records = {},
    };
}

std::string new_trace_text(const VelkTrace& head, std::span<const StepRecord> records) {
    TraceRecordsText body;
    for (const StepRecord& record : records)
        body.add(record);
    return trace_text_head(head) + body.finish();
}

namespace {

// The manifest entry of the run whose trace is at `trace_path`.
ManifestEntry run_entry(const VelkTrace& head, const std::filesystem::path& trace_path) {
    return ManifestEntry{
        .run_id = head.run_id,
        .started_at = head.started_at,
        .status = head.status,
        .flow_id = head.flow_id,
        .file = manifest_file_of(trace_path),
    };
}

} // namespace

NewTraceOutcome record_new_trace(const std::filesystem::path& runs_dir, const VelkTrace& head,
                                 std::span<const StepRecord> records) {
    const std::string text = new_trace_text(head, records);
    // A new run's file is its own: only its entry needs the directory's lock,
    // which update_manifest takes, so runs ending together write their
    // traces side by side.
    const RunLock run_lock = lock_run(runs_dir, head.run_id);
    auto written = write_trace_text(runs_dir, trace_file_name(head), text);
    if (!written)
        return {std::unexpected(std::move(written.error())), {}};
    return {{}, record_run_entry(runs_dir, head, *written)};
}

std::expected<void, std::string> record_run_entry(const std::filesystem::path& runs_dir,
                                                  const VelkTrace& head,
                                                  const std::filesystem::path& trace_path) {
    return update_manifest(runs_dir, run_entry(head, trace_path));
}

std::uint64_t next_trace_seq(const std::filesystem::path& runs_dir, std::string_view run_id) {
    // Under the run's lock: a resume of the same run appending meanwhile is
    // either wholly before or wholly after this read.
    const RunLock run_lock = lock_run(runs_dir, run_id);
    auto trace = read_trace(runs_dir, run_id);
    if (!trace || trace->records.empty())
        return 0;
    const auto highest = std::ranges::max_element(trace->records, {}, &TraceRecord::seq);
    return highest->seq + 1;
}

std::expected<void, std::string> append_resume_trace(const std::filesystem::path& runs_dir,
                                                     std::string_view run_id,
                                                     std::vector<TraceRecord> records,
                                                     std::string_view status) {
    const RunLock run_lock = lock_run(runs_dir, run_id);
    auto dir_lock = lock_runs_dir(runs_dir);
    if (!dir_lock)
        return std::unexpected(std::move(dir_lock.error()));
    auto trace = read_trace(runs_dir, run_id);
    if (!trace)
        return std::unexpected(std::move(trace.error()));
    trace->records.insert(trace->records.end(), std::make_move_iterator(records.begin()),
                          std::make_move_iterator(records.end()));
    trace->status = std::string(status);
    if (status == "ok" || status == "error")
        trace->finished_at = now_timestamp();
    else
        trace->finished_at.reset();
    auto written = write_trace(runs_dir, *trace);
    if (!written)
        return std::unexpected(std::move(written.error()));
    // Under the id asked for, which a trace found by its file name need not hold.
    ManifestEntry entry = run_entry(*trace, *written);
    entry.run_id = std::string(run_id);
    return update_manifest(runs_dir, std::move(entry));
}

} // namespace velk::app
