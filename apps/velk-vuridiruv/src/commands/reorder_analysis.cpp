// "reorder_flow" and "analyze_flow".

#include "velk/app/reorder_analysis.hpp"

#include "velk/app/config.hpp"
#include "velk/app/flow_files.hpp"
#include "velk/app/texts.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/reorder_in_group.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace velk::app {
namespace {

// Both refusals of a move and a failed rewrite share this key. The language is looked up on each
// call, which reads the configuration again, so a language changed meanwhile already applies.
std::string reorder_error(const AppEnv& env, std::string_view detail) {
    return error_text("err.reorder", current_lang(env), detail);
}

// A flow without milestones that has a top-level group is shown by groups:
// there a step index counts group children (A, G{B, C}, D numbers D as 3),
// so it names no top-level position.
bool shown_by_groups(const FlowDocument& flow) noexcept {
    // Only the top level is searched. A flow with neither milestones nor a top-level group yields
    // false, and its indices are taken as positions.
    return flow.milestones.empty() &&
           std::ranges::any_of(flow.elements, [](const Element& element) {
               return std::holds_alternative<kind::Group>(element.kind);
           });
}

} // namespace

std::expected<ReorderResult, std::string> reorder_flow(const AppEnv& env, std::string_view snapshot,
                                                       std::uint64_t from, std::uint64_t to) {
    auto flow = parse_dsl(snapshot);
    if (!flow)
        return std::unexpected(localized_error(env, "err.dslParse", flow.error()));
    // This must come before the move. In A, G{B, C}, D step 1 is B, yet position 1 is G, so a step
    // taken as a position would move the wrong element.
    if (shown_by_groups(*flow))
        return std::unexpected(reorder_error(
            env, fmt::format("reorder in der Gruppenansicht nicht möglich: from={}, to={} sind "
                             "Schritte, keine Positionen",
                             from, to)));
    // The move changes the parsed flow in place, so the text and the view below both show the new
    // order.
    if (auto moved = reorder_in_group(*flow, from, to); !moved)
        return std::unexpected(reorder_error(env, moved.error().message()));
    // The lossless writer may refuse; the caller then gets an error and no partial result.
    auto text = write_flow_text_lossless(*flow);
    if (!text)
        return std::unexpected(reorder_error(env, text.error()));
    return ReorderResult{.dsl = std::move(*text), .flow = build_milestone_view(*flow)};
}

std::expected<std::vector<AnalysisItem>, std::string> analyze_flow(const AppEnv& env,
                                                                   std::string_view path) {
    auto text = read_flow_file(env, std::filesystem::path(path));
    if (!text)
        return std::unexpected(std::move(text.error()));
    // Errors from here and from the reading above are passed on unchanged, while parse_dsl errors
    // are put into words by localized_error.
    auto flow = parse_flow_file_text(env, *text);
    if (!flow)
        return std::unexpected(std::move(flow.error()));
    return analyze_elements(*flow);
}

} // namespace velk::app
