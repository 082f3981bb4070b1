// The run aggregation over the manifest and the trace files of one flow.

#include "velk/runtime/aggregation.hpp"

#include "trace/trace_lookup.hpp"
#include "velk/runtime/manifest.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace velk {
namespace {

// Number of members of an object snapshot; 0 for every other JSON value.
std::size_t key_count(const json::JsonValue& snapshot) noexcept {
    const json::JsonObject* object = snapshot.as_object();
    return object != nullptr ? object->size() : 0;
}

// The working tables of one call, keyed by element id, kept in first-met order.
class Tables {
public:
    void add_record(const TraceRecord& record, const json::JsonValue& previous) {
        NoopStepCount& step = step_of(record);
        ++step.runs;
        if (record.context_state == previous) {
            ++step.noop_count;
        }
        if (record.status == "failed") {
            ++failures_[record.element_id];
        }
        if (record.kind.find("await") != std::string::npos) {
            AwaitCount& await = await_of(record.element_id);
            ++await.records;
            if (key_count(record.context_state) > key_count(previous)) {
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

    NoopStepCount& step_of(const TraceRecord& record) {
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

    Tables tables;
    const json::JsonValue before_first;
    for (const ManifestEntry* entry : selected) {
        const auto trace = trace_detail::read_trace_file(
            trace_detail::trace_path_for(runs_dir, first_entry.at(entry->run_id), entry->run_id));
        if (!trace) {
            continue;
        }
        const json::JsonValue* previous = &before_first;
        for (const TraceRecord& record : trace->records) {
            tables.add_record(record, *previous);
            previous = &record.context_state;
        }
    }
    std::move(tables).finish_into(out);
    return out;
}

} // namespace velk
