#include "run/trace_store.hpp"

#include "velk/app/runs.hpp"
#include "velk/runtime/run_locks.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace velk::app {

NewTraceOutcome record_new_trace(const std::filesystem::path& runs_dir, const VelkTrace& trace) {
    // A new run's file is its own: only its entry needs the directory's lock,
    // which update_manifest takes, so runs ending together write their
    // traces side by side.
    const RunLock run_lock = lock_run(runs_dir, trace.run_id);
    auto written = write_trace(runs_dir, trace);
    if (!written)
        return {std::unexpected(std::move(written.error())), {}};
    return {{},
            update_manifest(runs_dir, ManifestEntry{
                                          .run_id = trace.run_id,
                                          .started_at = trace.started_at,
                                          .status = trace.status,
                                          .flow_id = trace.flow_id,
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
