#pragma once

// The flow view: the flat, read-only picture of a flow that the page draws
// (diagram, inspector, step run). It names the flow, cuts its steps into
// sections and describes each step; the page never sees the flow model.
//
// Two numberings meet here:
//   the step list   the top-level elements with each top-level group replaced
//                   by its direct children (build_step_map); the group view,
//                   the trail and the step events count it;
//   positions       the top-level elements themselves; the milestone view and
//                   "reorder_flow" count them.
//
// Everything but open_flow reads only its arguments, holds no state, never
// fails and may run on any thread (run threads call element_category and
// input_type_for_key while the main thread builds a view).

#include "velk/app/app_env.hpp"
#include "velk/app/menu_model.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/core/model.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::app {

// One step as the page shows it. JSON keys are the field names, in this
// order; absent values are written null.
struct StepInfo {
    std::uint64_t index = 0;
    std::string id;
    // By the title rule (build_step_info).
    std::optional<std::string> title;
    // None when the element's description is empty.
    std::optional<std::string> description;
    bool visible = true;
    std::string category;
    std::vector<std::string> reads;
    std::vector<std::string> writes;
    // Written [x, y], each coordinate in the shortest decimal form that reads
    // back as the same 32-bit float (0.1f as 0.1, 10 as 10.0); a coordinate
    // that is not finite as null.
    std::optional<std::pair<float, float>> position;
    // schema_to_json of the element's contracts.
    std::optional<json::JsonValue> entry;
    std::optional<json::JsonValue> exit;
    // What the step does, by kind:
    //   get    param_key
    //   set    param_key, param_value (value_to_json; "+=" is not shown)
    //   await  param_key, param_request (also when empty)
    //   if     param_condition (condition_text)
    std::optional<std::string> param_key;
    std::optional<json::JsonValue> param_value;
    std::optional<std::string> param_request;
    std::optional<std::string> param_condition;
};

// A section's heading; the title may be empty, never null.
struct GroupHeader {
    std::string id;
    std::string title;
    std::optional<std::string> description;
};

struct StepGroup {
    GroupHeader header;
    std::vector<StepInfo> steps;
};

// The answer of "open_flow" (and the "flow" of a reorder's answer).
struct FlowView {
    std::string id;
    std::string version;
    std::optional<std::string> description;
    std::uint64_t step_count = 0;
    std::vector<StepGroup> groups;   // the sections, in flow order
    std::vector<StepInfo> ungrouped; // the steps outside every section
    std::vector<std::string> exit_keys;
};

// A step that a sink holds until its turn (FlowViewSink::hold). What the
// value stands for is the sink's own.
struct StepTicket {
    std::uint64_t value = 0;
};

// Takes a view part by part, in the order in which its answer lists them:
// the frame, then each section's header followed by its steps, then the
// ungrouped steps. The steps are made earlier, in file order, as the flow is
// read, and held by the sink until their turn: their order and indices in the
// view are known only once the whole flow was read. A sink may keep a held
// step in a compact form (an answer's sink as its text), so a large flow's
// view need not be held whole, nor its elements.
class FlowViewSink {
public:
    FlowViewSink() = default;
    FlowViewSink(const FlowViewSink&) = delete;
    FlowViewSink& operator=(const FlowViewSink&) = delete;
    virtual ~FlowViewSink() = default;

    // Keeps `step` (its index is given at its turn) until it is handed over
    // or let go; the ticket names it then.
    [[nodiscard]] virtual StepTicket hold(StepInfo step) = 0;
    // Called once, after the steps were held and before anything else: the
    // view's id, version, description, step_count and exit_keys (its groups
    // and ungrouped are empty).
    virtual void frame(FlowView frame) = 0;
    // Opens a section; the steps that follow are its own.
    virtual void section(GroupHeader header) = 0;
    // Called once after the last section (also when there is none): the
    // steps that follow are ungrouped.
    virtual void sections_done() = 0;
    // The held step of `ticket` in its turn, with its index. Every ticket is
    // handed over or let go once.
    virtual void step(StepTicket ticket, std::uint64_t index) = 0;
    // Lets go of a held step that the view does not show (after the frame).
    virtual void let_go(StepTicket ticket) = 0;
    // Lets go of every held step, for a view that is not shown after all.
    virtual void drop_held() = 0;
};

// Element id -> step index.
using StepMap = std::map<std::string, std::uint64_t, std::less<>>;

// The step list as a map: top-level elements in order, each top-level group
// replaced by its direct children (a group inside a group stays one step),
// numbered from 0. Of two steps with the same id the later index stays, so
// both report it.
[[nodiscard]] StepMap build_step_map(const Flow& flow);

// The group view: every top-level group is a section (header: its id, its
// title, its element description or else the group's own, or null), its
// direct children the steps; the other top-level elements are ungrouped.
// Indices come from build_step_map; step_count counts all StepInfo.
[[nodiscard]] FlowView build_flow_view(const Flow& flow);

// The milestone view: the loose elements ungrouped, one section per
// milestone with its members; the index of a step is its top-level position
// (a group is one step) and step_count the number of top-level elements.
// The loose and member positions must name elements of the flow, as the
// readers make them.
[[nodiscard]] FlowView build_milestone_view(const FlowDocument& flow);

// The StepInfo of `element` with `index`. Title rule: the label when the
// element has one; else a builtin step's category_title (never null), an
// await's title or else its request, an if's title or else its
// condition_text, any other element's title or else null.
[[nodiscard]] StepInfo build_step_info(const Element& element, std::uint64_t index);

// "get", "set", "await-input", "if", "for-each", "compound" (group),
// "connect:{effect}", and for a builtin step its title (the step's kind
// name), except "aggregate_sum" and "aggregate_count" -> "aggregate-list" and
// "compose_dict" -> "compose-dict".
[[nodiscard]] std::string element_category(const Element& element);

// The category as words: split at "_" and "-", empty pieces dropped, the
// first character of each piece upper-cased (Unicode, possibly several
// characters), joined by single blanks ("rules_to_tags" -> "Rules To Tags").
[[nodiscard]] std::string category_title(std::string_view category);

// "multiselect" for a MultiSelect await, "select" for a Select await, "text"
// for any other element (Text and Ref awaits included).
[[nodiscard]] std::string_view await_input_type_name(const Element& element) noexcept;

// The input type of the await that asks for `key`: the first await of that
// key in the list (exact comparison) decides, "text" included. Nested lists
// (then before else, for-each bodies, group children) are searched in place,
// but only a "select" or "multiselect" found there decides: a nested Text
// await does not end the search, so a later Select await of the same key
// still does. "text" when nothing decides.
[[nodiscard]] std::string_view input_type_for_key(std::span<const Element> elements,
                                                  std::string_view key) noexcept;

// The most steps that a shown view may count: the page draws every one of
// them, and a flow above this is refused before its answer is made.
inline constexpr std::uint64_t shown_step_limit = 20'000;

// Command "open_flow": the view of the flow file at `path`, handed to `sink`
// part by part, after which the four document menu items are enabled (as
// set_doc_menu_enabled with true). The flow is never held whole: each
// top-level element's steps are made and held in `sink` as the element is
// read, and the view is played from them once the reading is done. When it
// fails, nothing was handed over and nothing stays held.
//   - Text that begins, after leading Unicode white space, with "flow " is
//     flow language: shown by milestones when it has any, else by top-level
//     groups.
//   - Any other text is JSON: shown by top-level groups when it has any (its
//     milestone markers are then not shown), else by its milestone markers
//     (no markers: every element ungrouped).
// Failures (the menu items are left as they were):
//   - the file's own reading failures ("err.fileRead", "err.fileUtf8",
//     "err.decrypt", "err.decryptUtf8"), unchanged;
//   - flow language that does not load: "err.dslParse" with the load error;
//   - JSON that does not load: "err.parse" with the load error; a JSON flow
//     without groups whose milestone marker has no "title" is refused so too;
//   - a flow that loads but whose view would count more than
//     shown_step_limit steps: step_limit_error (texts.hpp) with that count.
//     Once the flow counts more steps than that in both views, it is only
//     counted, so a large flow is refused about as fast as it is read.
[[nodiscard]] std::expected<void, std::string> open_flow(const AppEnv& env, std::string_view path,
                                                         const DocMenuItems& doc_items,
                                                         FlowViewSink& sink);

} // namespace velk::app
