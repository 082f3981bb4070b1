// "open_flow": a flow file read, loaded with the loader front of its kind and
// shown by milestones or by top-level groups.

#include "commands/flow_skeleton.hpp"
#include "velk/app/flow_files.hpp"
#include "velk/app/flow_view.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/os/free_memory.hpp"
#include "velk/base/text/text.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/json_flow.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace velk::app {
namespace {

bool is_flow_language(std::string_view text) noexcept {
    return trim_white_space_start(text).starts_with("flow ");
}

// The text is let go as soon as the flow is read from it: the held steps
// and the answer need not lie beside it.
void release(std::string& text) noexcept {
    std::string().swap(text);
}

// The steps held in the sink for a view: let go of when the view is not
// played, so that a failed opening leaves nothing held.
class HeldSteps {
public:
    explicit HeldSteps(FlowViewSink& sink) noexcept : sink_(sink) {}
    HeldSteps(const HeldSteps&) = delete;
    HeldSteps& operator=(const HeldSteps&) = delete;
    ~HeldSteps() {
        if (!played_)
            sink_.drop_held();
    }

    void played() noexcept { played_ = true; }

private:
    FlowViewSink& sink_;
    bool played_ = false;
};

// From this size on, a text's reading is large enough for the rooms below to
// matter; a smaller one is spared the cost: memory handed back is slow to
// take again.
constexpr std::size_t large_text = std::size_t{4} << 20;

// Each element read goes into the skeleton, its steps held in the sink;
// the element itself is gone once the reader moves on. By the first element
// the reader has taken the whole text apart (lines, tokens) into lists that
// grew by doubling: for a large text the rooms they outgrew are handed back
// to the system then, so that the held steps do not lie beside them.
ElementHandler feeding(FlowSkeleton& skeleton, std::string_view text) {
    const bool large = text.size() >= large_text;
    return [&skeleton, large](std::size_t position, Element&& element) {
        if (position == 0 && large)
            release_free_memory();
        skeleton.add(element);
    };
}

// The refusal of a view that counts more steps than the page can show.
std::expected<void, std::string> within_limit(const AppEnv& env, std::uint64_t steps) {
    if (steps <= shown_step_limit)
        return {};
    return std::unexpected(step_limit_error(env, steps));
}

std::expected<void, std::string> flow_language_view(const AppEnv& env, std::string text,
                                                    FlowViewSink& sink) {
    HeldSteps held(sink);
    FlowSkeleton skeleton(sink, shown_step_limit);
    auto document = parse_dsl(text, feeding(skeleton, text));
    release(text);
    if (!document)
        return std::unexpected(localized_error(env, "err.dslParse", document.error()));
    const bool by_milestones = !document->milestones.empty();
    if (auto fits = within_limit(env, by_milestones ? skeleton.milestone_view_steps()
                                                    : skeleton.group_view_steps());
        !fits)
        return fits;
    if (by_milestones)
        skeleton.play_milestone_view(*document);
    else
        skeleton.play_group_view(*document);
    held.played();
    return {};
}

// A JSON flow is read with its markers first: when that succeeds, the reading
// without markers would give the same elements, so one reading serves both
// choices. When it fails, what it held is let go and the reading without
// markers decides what the user sees: its own error first, else a flow with
// groups (whose markers are not shown anyway), else the markers' error.
std::expected<void, std::string> json_view(const AppEnv& env, std::string text,
                                           FlowViewSink& sink) {
    HeldSteps held(sink);
    std::optional<LoadError> markers_error;
    {
        FlowSkeleton skeleton(sink, shown_step_limit);
        auto document = read_json_flow(text, feeding(skeleton, text));
        if (document) {
            release(text);
            if (auto fits =
                    within_limit(env, skeleton.has_group() ? skeleton.group_view_steps()
                                                           : skeleton.milestone_view_steps());
                !fits)
                return fits;
            if (skeleton.has_group())
                skeleton.play_group_view(*document);
            else
                skeleton.play_milestone_view(*document);
            held.played();
            return {};
        }
        markers_error = std::move(document.error());
        sink.drop_held();
    }
    FlowSkeleton skeleton(sink, shown_step_limit);
    auto flow = read_json_flow_without_milestones(text, feeding(skeleton, text));
    release(text);
    if (!flow)
        return std::unexpected(localized_error(env, "err.parse", flow.error()));
    if (!skeleton.has_group())
        return std::unexpected(localized_error(env, "err.parse", *markers_error));
    if (auto fits = within_limit(env, skeleton.group_view_steps()); !fits)
        return fits;
    skeleton.play_group_view(*flow);
    held.played();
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
