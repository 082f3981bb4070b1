// "open_flow": a flow file read, loaded with the loader front of its kind and
// shown by milestones or by top-level groups.

#include "velk/app/flow_files.hpp"
#include "velk/app/flow_view.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/text/text.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/json_flow.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

namespace velk::app {
namespace {

bool is_flow_language(std::string_view text) noexcept {
    return trim_white_space_start(text).starts_with("flow ");
}

bool has_top_level_group(const Flow& flow) noexcept {
    return std::ranges::any_of(flow.elements, [](const Element& element) {
        return std::holds_alternative<kind::Group>(element.kind);
    });
}

// The text is let go as soon as the flow is read from it: building the view
// beside the flow is the peak of the call's memory, and a large flow's text
// need not add to it.
void release(std::string& text) noexcept {
    std::string().swap(text);
}

std::expected<FlowView, std::string> flow_language_view(const AppEnv& env, std::string text) {
    auto flow = parse_dsl(text);
    release(text);
    if (!flow)
        return std::unexpected(localized_error(env, "err.dslParse", flow.error()));
    return flow->milestones.empty() ? build_flow_view(std::move(*flow))
                                    : build_milestone_view(std::move(*flow));
}

// A JSON flow is read with its markers first: when that succeeds, the reading
// without markers would give the same elements, so one reading serves both
// choices. When it fails, the reading without markers decides what the user
// sees: its own error first, else a flow with groups (whose markers are not
// shown anyway), else the markers' error.
std::expected<FlowView, std::string> json_view(const AppEnv& env, std::string text) {
    auto document = read_json_flow(text);
    if (document) {
        release(text);
        return has_top_level_group(*document) ? build_flow_view(std::move(*document))
                                              : build_milestone_view(std::move(*document));
    }
    auto flow = read_json_flow_without_milestones(text);
    release(text);
    if (!flow)
        return std::unexpected(localized_error(env, "err.parse", flow.error()));
    if (has_top_level_group(*flow))
        return build_flow_view(std::move(*flow));
    return std::unexpected(localized_error(env, "err.parse", document.error()));
}

} // namespace

std::expected<FlowView, std::string> open_flow(const AppEnv& env, std::string_view path,
                                               const DocMenuItems& doc_items) {
    auto text = read_flow_file(env, std::filesystem::path(path));
    if (!text)
        return std::unexpected(std::move(text.error()));
    auto view = is_flow_language(*text) ? flow_language_view(env, std::move(*text))
                                        : json_view(env, std::move(*text));
    if (view)
        set_doc_menu_enabled(true, doc_items);
    return view;
}

} // namespace velk::app
