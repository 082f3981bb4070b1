#include "run/trace_store.hpp"

#include "velk/app/runs.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/runtime/run_locks.hpp"
#include "wire/run_json.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace velk::app {

std::string new_trace_text(const VelkTrace& head, std::span<const StepRecord> records) {
    json::JsonWriter out(json::JsonStyle::Pretty);
    out.begin_object();
    out.key("run_id");
    out.string(head.run_id);
    out.key("flow_id");
    out.string(head.flow_id);
    out.key("flow_version");
    out.string(head.flow_version);
    out.key("started_at");
    out.string(head.started_at);
    out.key("finished_at");
    if (head.finished_at)
        out.string(*head.finished_at);
    else
        out.null();
    out.key("status");
    out.string(head.status);
    out.key("records");
    out.begin_array();
    for (const StepRecord& record : records)
        write_step_record(out, record);
    out.end_array();
    out.end_object();
    return out.take();
}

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
    return {{},
            update_manifest(runs_dir, ManifestEntry{
                                          .run_id = head.run_id,
                                          .started_at = head.started_at,
                                          .status = head.status,
                                          .flow_id = head.flow_id,
                                          .file = manifest_file_of(*written),
                                      })};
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
    return update_manifest(runs_dir, ManifestEntry{
                                         .run_id = std::string(run_id),
                                         .started_at = trace->started_at,
                                         .status = trace->status,
                                         .flow_id = trace->flow_id,
                                         .file = manifest_file_of(*written),
                                     });
}

} // namespace velk::app
