#pragma once

// The run history: what earlier runs left in the runs directory of a flow's
// space (open_flow_space of `flow_path`). The three commands only read: they
// create nothing, take no lock (traces and the manifest are replaced
// atomically, so a read sees a whole file) and do not look at whether the
// space keeps traces now. Their errors are the trace services' own texts,
// passed on unchanged and not localized, except the flow file's reading and
// parsing errors in "get_aggregation".
//
// Answers are compact JSON, members in the order given, absent values null.

#include "velk/app/app_env.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace velk::app {

// Command "list_runs": the manifest entries in file order, no filter, no
// sorting: [{"run_id","started_at","status","flow_id","file"}, ...]; [] when
// there is no manifest. Fails with "manifest.json lesen: {}" or
// "manifest.json parse: {}".
[[nodiscard]] std::expected<std::string, std::string> list_runs(std::string_view flow_path);

// Command "load_trace": the trace of `run_id` ({"run_id","flow_id",
// "flow_version","started_at","finished_at","status","records":[{"seq",
// "element_id","kind","start_time","end_time","context_state","status"}]}),
// from the file its first manifest entry names when that exists, else from
// "{run_id}.velktrace". Fails with "Trace-Datei lesen: {}" or
// "Trace-Parse: {}".
[[nodiscard]] std::expected<std::string, std::string> load_trace(std::string_view flow_path,
                                                                 std::string_view run_id);

// Command "get_aggregation": the summary of the recorded runs of the flow's
// id ({"flow_id","run_count","noop_step_counts":[{"element_id","kind","runs",
// "noop_count"}],"abort_counts":{},"empty_await_keys":[]}). The flow file is
// read and parsed for its id: its errors localized ("err.fileRead",
// "err.fileUtf8", "err.decrypt", "err.decryptUtf8", "err.dslParse",
// "err.parse"); then the manifest's "manifest.json lesen: {}" or
// "manifest.json parse: {}".
[[nodiscard]] std::expected<std::string, std::string> get_aggregation(const AppEnv& env,
                                                                      std::string_view flow_path);

} // namespace velk::app
