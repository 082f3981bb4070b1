#pragma once

// The run aggregation: all recorded runs of one flow in one runs directory,
// summed up per element. Computed on request from the manifest and the trace
// files; nothing is stored.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

struct NoopStepCount {
    std::string element_id;
    // The kind of the first record of this element met (manifest order, then
    // record order).
    std::string kind;
    // Records of this element over all readable traces.
    std::uint64_t runs = 0;
    // Those whose context_state equals the previous record's in the same trace
    // (null before a trace's first record).
    std::uint64_t noop_count = 0;

    friend bool operator==(const NoopStepCount&, const NoopStepCount&) = default;
};

struct RunAggregation {
    std::string flow_id;
    // Manifest entries of the flow, whether or not their trace could be read.
    std::uint64_t run_count = 0;
    // One per element id met, largest noop_count first; equal counts keep the
    // order in which the elements were first met.
    std::vector<NoopStepCount> noop_step_counts;
    // Element id to the number of its records with status "failed"; only
    // elements with at least one.
    std::map<std::string, std::uint64_t, std::less<>> abort_counts;
    // Await elements (record kind containing "await") none of whose records
    // had more context keys than the record before; in first-met order.
    std::vector<std::string> empty_await_keys;

    friend bool operator==(const RunAggregation&, const RunAggregation&) = default;
};

// Sums up the runs of `flow_id` (compared byte for byte) listed in the manifest
// of `runs_dir`. A trace that cannot be read counts in run_count only. The only
// failures are the manifest's: "manifest.json lesen: {}", "manifest.json
// parse: {}".
[[nodiscard]] std::expected<RunAggregation, std::string>
aggregate_runs(const std::filesystem::path& runs_dir, std::string_view flow_id);

} // namespace velk
