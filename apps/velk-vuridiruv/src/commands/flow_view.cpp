// The two views of a flow, the StepInfo of one element, categories and the
// input types of awaits.

#include "velk/app/flow_view.hpp"

#include "commands/flow_skeleton.hpp"
#include "velk/app/renderings.hpp"
#include "velk/base/text/text.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

namespace velk::app {
namespace {

// Joins several lambdas into one visitor for std::visit. A lambda naming a kind is preferred to
// one taking const auto&, so the generic one serves only the kinds not listed. Where there is no
// generic one, as in element_category, a new kind fails to compile until it is handled.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

std::optional<std::string> unless_empty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The title of a StepInfo when the element has no label.
std::optional<std::string> unlabelled_title(const Element& element, const std::string& category) {
    // A Step never shows its raw title: an element titled compose_dict has the category
    // "compose-dict", and category_title makes the words from that. Await and If fall back to
    // their request or condition, and the remaining kinds may end up with no title.
    return std::visit(Overloaded{
                          [&](const kind::Step&) -> std::optional<std::string> {
                              return category_title(category);
                          },
                          [&](const kind::Await& await) -> std::optional<std::string> {
                              return element.title.empty() ? await.request : element.title;
                          },
                          [&](const kind::If& branch) -> std::optional<std::string> {
                              return element.title.empty() ? condition_text(branch.condition)
                                                           : element.title;
                          },
                          [&](const auto&) { return unless_empty(element.title); },
                      },
                      element.kind);
}

// Sets only the param fields that belong to the element's kind and leaves the others as StepInfo
// initialises them.
void fill_parameters(const Element& element, StepInfo& info) {
    std::visit(Overloaded{
                   [&](const kind::Get& get) { info.param_key = get.key; },
                   [&](const kind::Set& set) {
                       info.param_key = set.key;
                       info.param_value = value_to_json(set.value);
                   },
                   [&](const kind::Await& await) {
                       info.param_key = await.key;
                       info.param_request = await.request;
                   },
                   [&](const kind::If& branch) {
                       info.param_condition = condition_text(branch.condition);
                   },
                   [](const auto&) {},
               },
               element.kind);
}

// A nested search: only a choice type decides there.
std::string_view choice_type_in(const ElementList& list, std::string_view key) noexcept {
    // A missing branch or body answers "text", which input_type_for_key takes as nothing decided,
    // so its search goes on.
    if (!list)
        return "text";
    return input_type_for_key(*list, key);
}

} // namespace

// Numbers the steps with each group replaced by its children; the group's own id gets no entry.
// Elements a, group g of b and c, then d give a 0, b 1, c 2, d 3. A repeated id still uses up a
// number and keeps the later one: a, b, a gives a 2, b 1. FlowSkeleton::play_group_view counts in
// the same way, and the two must stay in step.
StepMap build_step_map(const Flow& flow) {
    StepMap steps;
    std::uint64_t index = 0;
    for (const Element& element : flow.elements) {
        if (const auto* group = std::get_if<kind::Group>(&element.kind)) {
            for (const Element& child : group->body.elements)
                steps.insert_or_assign(child.id, index++);
        } else {
            steps.insert_or_assign(element.id, index++);
        }
    }
    return steps;
}

namespace {

// Gathers the parts into one FlowView; a held step is kept as it is.
class WholeView final : public FlowViewSink {
public:
    // The ticket is the step's position in held_, so entries must not be erased or reordered while
    // tickets are in use.
    StepTicket hold(StepInfo step) override {
        held_.push_back(std::move(step));
        return {.value = held_.size() - 1};
    }
    // This replaces the whole view, so it has to come before the first section.
    void frame(FlowView frame) override { view_ = std::move(frame); }
    void section(GroupHeader header) override {
        view_.groups.push_back(StepGroup{.header = std::move(header), .steps = {}});
        // The push_back above may move the groups, so the pointer is taken anew for each section.
        // Until the next section or sections_done(), steps go into this group.
        steps_ = &view_.groups.back().steps;
    }
    void sections_done() override { steps_ = &view_.ungrouped; }
    // Needs a section or sections_done() first, since steps_ starts out null. The step is moved
    // out, so a ticket can be played only once. The index is set here because the skeleton holds
    // steps with index 0, before the view is known.
    void step(StepTicket ticket, std::uint64_t index) override {
        StepInfo& step = steps_->emplace_back(std::move(held_[ticket.value]));
        step.index = index;
    }
    // Frees the step's contents but keeps its slot, so the later tickets still point to the right
    // steps.
    void let_go(StepTicket ticket) override { held_[ticket.value] = StepInfo{}; }
    void drop_held() override { held_.clear(); }

    [[nodiscard]] FlowView take() { return std::move(view_); }

private:
    std::vector<StepInfo> held_;
    FlowView view_;
    std::vector<StepInfo>* steps_ = nullptr;
};

} // namespace

// The skeleton keeps a reference to the view, so the view is declared first and outlives it. All
// elements are added before playing, because the frame already carries the final step count. No
// step limit is passed, so the held steps are never dropped.
FlowView build_flow_view(const Flow& flow) {
    WholeView view;
    FlowSkeleton skeleton(view);
    for (const Element& element : flow.elements)
        skeleton.add(element);
    skeleton.play_group_view(flow);
    return view.take();
}

// Here a group is one step and the index is the element's position in the file. The positions in
// the milestones and the loose list must name elements of this flow; FlowSkeleton looks them up
// with at(), which throws for one out of range.
FlowView build_milestone_view(const FlowDocument& flow) {
    WholeView view;
    FlowSkeleton skeleton(view);
    for (const Element& element : flow.elements)
        skeleton.add(element);
    skeleton.play_milestone_view(flow);
    return view.take();
}

StepInfo build_step_info(const Element& element, std::uint64_t index) {
    StepInfo info;
    info.index = index;
    info.id = element.id;
    info.category = element_category(element);
    // The category must be set before this line, as the title of a Step is made from it. A label
    // that is present wins even when it is empty.
    info.title = element.label ? element.label : unlabelled_title(element, info.category);
    info.description = unless_empty(element.description);
    info.reads = element.reads;
    info.writes = element.writes;
    info.position = element.position;
    if (element.entry)
        info.entry = schema_to_json(*element.entry);
    if (element.exit)
        info.exit = schema_to_json(*element.exit);
    fill_parameters(element, info);
    return info;
}

std::string element_category(const Element& element) {
    return std::visit(Overloaded{
                          [](const kind::Get&) { return std::string("get"); },
                          [](const kind::Set&) { return std::string("set"); },
                          [](const kind::Await&) { return std::string("await-input"); },
                          [](const kind::If&) { return std::string("if"); },
                          [](const kind::ForEach&) { return std::string("for-each"); },
                          [&](const kind::Step&) {
                              // A step's title serves as its category except for these names, so
                              // the set of categories is open and callers must cope with unknown
                              // ones.
                              const std::string& name = element.title;
                              if (name == "aggregate_sum" || name == "aggregate_count")
                                  return std::string("aggregate-list");
                              if (name == "compose_dict")
                                  return std::string("compose-dict");
                              return name;
                          },
                          [](const kind::Group&) { return std::string("compound"); },
                          [](const kind::Connect& connect) {
                              return fmt::format("connect:{}", effect_name(connect.effect));
                          },
                      },
                      element.kind);
}

std::string category_title(std::string_view category) {
    std::string title;
    std::size_t start = 0;
    // Pieces are cut at each '_' or '-' and empty ones are skipped: "for-each" gives "for" and
    // "each", and a doubled separator adds no extra space. After a trailing separator start equals
    // the size, which substr still accepts and turns into an empty piece. A colon does not split,
    // so the effect in a connect category stays attached.
    while (start <= category.size()) {
        const std::size_t end = category.find_first_of("_-", start);
        const std::string_view piece = category.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) {
            if (!title.empty())
                title += ' ';
            title += upper_first_scalar(piece);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return title;
}

std::string_view await_input_type_name(const Element& element) noexcept {
    const auto* await = std::get_if<kind::Await>(&element.kind);
    // An element that is no await gives the same answer as a plain text await, so callers cannot
    // tell the two apart.
    if (await == nullptr)
        return "text";
    if (std::holds_alternative<await_input::MultiSelect>(await->input))
        return "multiselect";
    if (std::holds_alternative<await_input::Select>(await->input))
        return "select";
    return "text";
}

// The readers bound the nesting of element lists, so the recursion stays
// shallow.
std::string_view input_type_for_key(std::span<const Element> elements,
                                    std::string_view key) noexcept {
    // Searches depth first in file order. An await with this key in the list itself decides at
    // once, even as "text", but a "text" from a nested list does not. So a text await inside an
    // if, followed by a select await for the same key in the outer list, gives "select"; with the
    // text await directly in the outer list, the answer is "text".
    for (const Element& element : elements) {
        std::string_view found = "text";
        if (const auto* await = std::get_if<kind::Await>(&element.kind)) {
            if (await->key == key)
                return await_input_type_name(element);
        } else if (const auto* branch = std::get_if<kind::If>(&element.kind)) {
            found = choice_type_in(branch->then_branch, key);
            // The else branch is searched only when the then branch holds no choice type for the
            // key, so the then branch wins if both have one.
            if (found == "text")
                found = choice_type_in(branch->else_branch, key);
        } else if (const auto* loop = std::get_if<kind::ForEach>(&element.kind)) {
            found = choice_type_in(loop->body, key);
        } else if (const auto* group = std::get_if<kind::Group>(&element.kind)) {
            found = input_type_for_key(group->body.elements, key);
        }
        if (found != "text")
            return found;
    }
    return "text";
}

} // namespace velk::app
