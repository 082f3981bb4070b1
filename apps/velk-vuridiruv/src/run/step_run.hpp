#pragma once

// The step run: a flow replayed from its start up to a target step, with the
// answers the page has collected, on the calling thread, without events or
// waits. Nothing survives a call; a call that reaches the end of the flow
// records it as a finished run.
//
// Its step list is its own: every group replaced by its elements at any
// depth (flatten_steps); `target`, the positions of the answers and of the
// result count in it, and each executed step makes one record whose seq is
// its index.

#include "run/trail_recorder.hpp"
#include "velk/app/app_env.hpp"
#include "velk/app/page_inputs.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/core/model.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

// The answer of "step_flow".
struct StepRunResult {
    // "ok", "error" or "awaiting".
    std::string status;
    // The call ran to the end of the step list.
    bool completed = false;
    // The last step reached: the failing or pausing one, else min(n - 1,
    // target), 0 without steps.
    std::uint64_t position = 0;
    // The id of the step at `position`; none only without steps.
    std::optional<std::string> element_id;
    std::vector<StepRecord> records;
    std::optional<std::string> request;
    std::optional<std::string> key;
    std::vector<VelkRef> options;
    std::string input_type = "text";
    std::optional<std::string> error;
    // The call ran to the end, but its trace or the trace's manifest entry
    // was not written: the finished run leaves no record the run list shows.
    bool trace_write_failed = false;
};

// The elements of `elements` that are no groups, in document order, each
// group replaced by its own elements, recursively. Groups inside if and
// for-each bodies are not opened: they run inside their step.
[[nodiscard]] std::vector<const Element*> flatten_steps(std::span<const Element> elements);

// The step run of "step_flow" (velk/app/step_run.hpp) as a record.
[[nodiscard]] std::expected<StepRunResult, std::string>
run_steps(const AppEnv& env, std::string_view path, std::uint64_t target,
          std::span<const StepInput> inputs);

} // namespace velk::app
