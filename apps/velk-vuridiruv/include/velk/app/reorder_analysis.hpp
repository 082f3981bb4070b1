#pragma once

// The two commands that work on a whole flow without running it: moving one
// step inside its section ("reorder_flow", the only way the page changes a
// flow) and listing the keys that are read before anything provides them
// ("analyze_flow"). Neither writes anything; both keep nothing between calls.

#include "velk/app/app_env.hpp"
#include "velk/app/flow_view.hpp"
#include "velk/core/analysis.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

// The answer of "reorder_flow"; JSON keys "dsl", "flow", in this order.
struct ReorderResult {
    std::string dsl; // the moved flow as the flow-language writer writes it
    FlowView flow;   // its milestone view
};

// Command "reorder_flow": parses `snapshot` as flow language (no test of its
// beginning, no JSON), moves the top-level element at `from` to `to` inside
// its section (the loose elements, or one milestone) and answers the new
// text and view. `from` and `to` are top-level positions, the indices of a
// milestone view. The text is the writer's canonical form: the snapshot's
// comments and layout are gone.
// Failures:
//   - the snapshot does not load: "err.dslParse" with the load error;
//   - the flow has no milestones and a top-level group: "err.reorder" with
//     "reorder in der Gruppenansicht nicht möglich: from={}, to={} sind
//     Schritte, keine Positionen" (such a flow is shown by groups, whose step
//     indices count group children, so moving by them would move another
//     element than the one the user dragged);
//   - a position not below the number of top-level elements: "err.reorder"
//     with "reorder außerhalb der Grenzen: len={}, from={}, to={}";
//   - `to` outside the section of `from`: "err.reorder" with
//     "reorder über Milestone-Grenze: from={}, to={} (within-group)";
//   - the moved flow cannot be written as flow language without loss:
//     "err.reorder" with the lossless writer's detail.
// Error texts are in the language of current_lang.
[[nodiscard]] std::expected<ReorderResult, std::string>
reorder_flow(const AppEnv& env, std::string_view snapshot, std::uint64_t from, std::uint64_t to);

// Command "analyze_flow": the findings of analyze_elements (analysis.hpp)
// over the flow file at `path`, read for running (milestones play no part),
// in the order found.
// Failures: those of reading the flow file ("err.fileRead", "err.fileUtf8",
// "err.decrypt", "err.decryptUtf8") and of parsing it for running
// ("err.dslParse", "err.parse"), unchanged.
[[nodiscard]] std::expected<std::vector<AnalysisItem>, std::string>
analyze_flow(const AppEnv& env, std::string_view path);

} // namespace velk::app
