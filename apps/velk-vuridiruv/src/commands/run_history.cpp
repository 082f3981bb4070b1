// "list_runs", "load_trace" and "get_aggregation".

#include "velk/app/run_history.hpp"

#include "velk/app/flow_files.hpp"
#include "velk/runtime/aggregation.hpp"
#include "velk/runtime/flow_space.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/trace.hpp"
#include "wire/run_json.hpp"

#include <filesystem>

namespace velk::app {
namespace {

// The folder is worked out from the flow's path on each call; nothing is kept between calls.
std::filesystem::path runs_dir_of(std::string_view flow_path) {
    return open_flow_space(std::filesystem::path(flow_path)).runs_dir;
}

} // namespace

// The flow file's text is not parsed here, so the list does not depend on the flow being well
// formed.
std::expected<std::string, std::string> list_runs(std::string_view flow_path) {
    auto entries = read_manifest_json(runs_dir_of(flow_path));
    if (!entries)
        return std::unexpected(std::move(entries.error()));
    return manifest_entries_json(*entries);
}

// The flow path only selects the runs folder; the run id then names the trace inside it.
std::expected<std::string, std::string> load_trace(std::string_view flow_path,
                                                   std::string_view run_id) {
    auto trace = read_trace(runs_dir_of(flow_path), run_id);
    if (!trace)
        return std::unexpected(std::move(trace.error()));
    return trace_json(*trace);
}

// Unlike the two calls above, this one needs a flow that can be read and parsed: a broken file
// ends in its error, even if the folder holds runs.
std::expected<std::string, std::string> get_aggregation(const AppEnv& env,
                                                        std::string_view flow_path) {
    const std::filesystem::path runs_dir = runs_dir_of(flow_path);
    auto text = read_flow_file(env, std::filesystem::path(flow_path));
    if (!text)
        return std::unexpected(std::move(text.error()));
    auto flow = parse_flow_file_text(env, *text);
    if (!flow)
        return std::unexpected(std::move(flow.error()));
    // Of the parsed flow only its id is used, to tell the aggregation which flow is meant.
    auto aggregation = aggregate_runs(runs_dir, flow->id);
    if (!aggregation)
        return std::unexpected(std::move(aggregation.error()));
    return aggregation_json(*aggregation);
}

} // namespace velk::app
