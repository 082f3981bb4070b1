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

std::expected<void, std::string> flow_language_view(const AppEnv& env, std::string text,
                                                    FlowViewSink& sink) {
    auto flow = parse_dsl(text);
    release(text);
    if (!flow)
        return std::unexpected(localized_error(env, "err.dslParse", flow.error()));
    if (flow->milestones.empty())
        build_flow_view(std::move(*flow), sink);
    else
        build_milestone_view(std::move(*flow), sink);
    return {};
}

// A JSON flow is read with its markers first: when that succeeds, the reading
// without markers would give the same elements, so one reading serves both
// choices. When it fails, the reading without markers decides what the user
// sees: its own error first, else a flow with groups (whose markers are not
// shown anyway), else the markers' error.
std::expected<void, std::string> json_view(const AppEnv& env, std::string text,
                                           FlowViewSink& sink) {
    auto document = read_json_flow(text);
    if (document) {
        release(text);
        if (has_top_level_group(*document))
            build_flow_view(std::move(*document), sink);
        else
            build_milestone_view(std::move(*document), sink);
        return {};
    }
    auto flow = read_json_flow_without_milestones(text);
    release(text);
    if (!flow)
        return std::unexpected(localized_error(env, "err.parse", flow.error()));
    if (!has_top_level_group(*flow))
        return std::unexpected(localized_error(env, "err.parse", document.error()));
    build_flow_view(std::move(*flow), sink);
    return {};
}

} // namespace

std::expected<void, std::string> open_flow(const AppEnv& env, std::string_view path,
                                           const DocMenuItems& doc_items, FlowViewSink& sink) {
    auto text = read_flow_file(env, std::filesystem::path(path));
    if (!text)
        return std::unexpected(std::move(text.error()));
    auto shown = is_flow_language(*text) ? flow_language_view(env, std::move(*text), sink)
                                         : json_view(env, std::move(*text), sink);
    if (shown)
        set_doc_menu_enabled(true, doc_items);
    return shown;
}

} // namespace velk::app
