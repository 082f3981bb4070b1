// The run aggregation over the manifest and the trace files of one flow.

#include "velk/runtime/aggregation.hpp"

#include "trace/trace_lookup.hpp"
#include "velk/runtime/manifest.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velk {
namespace {

// Number of members of an object snapshot; 0 for every other JSON value.
std::size_t key_count(const json::JsonValue& snapshot) noexcept {
    const json::JsonObject* object = snapshot.as_object();
    return object != nullptr ? object->size() : 0;
}

// What the tables take of one record: its context is compared with the
// previous record's of the same trace, so a trace sums up on its own.
struct RecordSummary {
    std::string element_id;
    std::string kind;
    bool unchanged = false; // context_state equals the previous record's
    bool failed = false;
    bool grown = false; // more context keys than the previous record
};

std::vector<RecordSummary> summarize(VelkTrace&& trace) {
    std::vector<RecordSummary> summaries;
    summaries.reserve(trace.records.size());
    const json::JsonValue before_first;
    const json::JsonValue* previous = &before_first;
    for (TraceRecord& record : trace.records) {
        summaries.push_back(RecordSummary{
            std::move(record.element_id), std::move(record.kind), record.context_state == *previous,
            record.status == "failed", key_count(record.context_state) > key_count(*previous)});
        previous = &record.context_state;
    }
    return summaries;
}

// The working tables of one call, keyed by element id, kept in first-met order.
class Tables {
public:
    void add_record(const RecordSummary& record) {
        NoopStepCount& step = step_of(record);
        ++step.runs;
        if (record.unchanged) {
            ++step.noop_count;
        }
        if (record.failed) {
            ++failures_[record.element_id];
        }
        if (record.kind.find("await") != std::string::npos) {
            AwaitCount& await = await_of(record.element_id);
            ++await.records;
            if (record.grown) {
                ++await.grown;
            }
        }
    }

    void finish_into(RunAggregation& out) && {
        std::ranges::stable_sort(steps_, std::ranges::greater{}, &NoopStepCount::noop_count);
        out.noop_step_counts = std::move(steps_);
        for (auto& [id, count] : failures_) {
            out.abort_counts.emplace(id, count);
        }
        for (AwaitCount& await : awaits_) {
            if (await.grown == 0) {
                out.empty_await_keys.push_back(std::move(await.element_id));
            }
        }
    }

private:
    struct AwaitCount {
        std::string element_id;
        std::uint64_t records = 0;
        std::uint64_t grown = 0;
    };

    NoopStepCount& step_of(const RecordSummary& record) {
        const auto [at, added] = step_index_.try_emplace(record.element_id, steps_.size());
        if (added) {
            steps_.push_back(NoopStepCount{record.element_id, record.kind, 0, 0});
        }
        return steps_[at->second];
    }

    AwaitCount& await_of(const std::string& element_id) {
        const auto [at, added] = await_index_.try_emplace(element_id, awaits_.size());
        if (added) {
            awaits_.push_back(AwaitCount{element_id, 0, 0});
        }
        return awaits_[at->second];
    }

    std::vector<NoopStepCount> steps_;
    std::unordered_map<std::string, std::size_t> step_index_;
    std::unordered_map<std::string, std::uint64_t> failures_;
    std::vector<AwaitCount> awaits_;
    std::unordered_map<std::string, std::size_t> await_index_;
};

} // namespace

std::expected<RunAggregation, std::string> aggregate_runs(const std::filesystem::path& runs_dir,
                                                          std::string_view flow_id) {
    auto manifest = read_manifest(runs_dir);
    if (!manifest) {
        return std::unexpected(std::move(manifest.error()));
    }
    RunAggregation out;
    out.flow_id = std::string(flow_id);

    // The first entry of each run id is the one a trace lookup uses.
    std::unordered_map<std::string_view, const ManifestEntry*> first_entry;
    std::vector<const ManifestEntry*> selected;
    for (const ManifestEntry& entry : *manifest) {
        first_entry.try_emplace(entry.run_id, &entry);
        if (entry.flow_id == flow_id) {
            selected.push_back(&entry);
        }
    }
    out.run_count = selected.size();

    // Reading and parsing the traces is nearly all the work and each trace
    // sums up on its own, so they are read on several threads; the tables
    // then take the summaries in manifest order, as if read one by one.
    std::vector<std::optional<std::vector<RecordSummary>>> traces(selected.size());
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    const auto read_traces = [&] {
        try {
            for (std::size_t i = next++; i < selected.size(); i = next++) {
                const ManifestEntry* entry = selected[i];
                auto trace = trace_detail::read_trace_file(trace_detail::trace_path_for(
                    runs_dir, first_entry.at(entry->run_id), entry->run_id));
                if (trace) {
                    traces[i] = summarize(std::move(*trace));
                }
            }
        } catch (...) {
            const std::lock_guard lock(failure_mutex);
            if (!failure) {
                failure = std::current_exception();
            }
            next = selected.size();
        }
    };
    constexpr std::size_t traces_per_thread = 16;
    const std::size_t threads =
        std::min<std::size_t>({std::max(1U, std::thread::hardware_concurrency()), 8,
                               (selected.size() + traces_per_thread - 1) / traces_per_thread});
    {
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < threads; ++t) {
            try {
                helpers.emplace_back(read_traces);
            } catch (const std::system_error&) {
                break; // fewer threads do the same work
            }
        }
        read_traces();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }

    Tables tables;
    for (const auto& summaries : traces) {
        if (summaries) {
            for (const RecordSummary& record : *summaries) {
                tables.add_record(record);
            }
        }
    }
    std::move(tables).finish_into(out);
    return out;
}

} // namespace velk
