#include "commands/flow_skeleton.hpp"

#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

namespace velk::app {
namespace {

// A section's description: the group element's own, else its body's.
std::optional<std::string> group_description(const Element& element, const kind::Group& group) {
    if (!element.description.empty())
        return element.description;
    if (!group.body.description.empty())
        return group.body.description;
    return std::nullopt;
}

using IndexOf = std::unordered_map<std::string_view, std::uint64_t>;

std::uint64_t index_in(const IndexOf& index_of, std::string_view id) {
    // Every id looked up is in the map: it was made from the same steps.
    const auto found = index_of.find(id);
    return found != index_of.end() ? found->second : 0;
}

FlowView view_frame(const Flow& flow) {
    FlowView view;
    view.id = flow.id;
    view.version = flow.version;
    view.description = flow.description;
    view.exit_keys.reserve(flow.exit.size());
    for (const auto& [key, value] : flow.exit)
        view.exit_keys.push_back(key);
    return view;
}

} // namespace

void FlowSkeleton::add(const Element& element) {
    const auto* group = std::get_if<kind::Group>(&element.kind);
    ++top_level_count_;
    step_list_count_ += group != nullptr ? group->body.elements.size() : 1;
    has_group_ = has_group_ || group != nullptr;
    if (!over_limit_ && top_level_count_ > step_limit_ && step_list_count_ > step_limit_) {
        over_limit_ = true;
        sink_.drop_held();
        elements_ = {};
        groups_ = {};
    }
    if (over_limit_)
        return;
    TopLevel& top = elements_.emplace_back();
    top.own = {.id = element.id, .ticket = sink_.hold(build_step_info(element, 0))};
    if (group == nullptr)
        return;
    top.group = groups_.size();
    Group& section = groups_.emplace_back();
    section.header = {.id = element.id,
                      .title = element.title,
                      .description = group_description(element, *group)};
    section.children.reserve(group->body.elements.size());
    for (const Element& child : group->body.elements)
        section.children.push_back(
            {.id = child.id, .ticket = sink_.hold(build_step_info(child, 0))});
}

// The step list: the top-level elements with each group replaced by its
// children; of two steps with the same id the later index stays, for both.
void FlowSkeleton::play_group_view(const Flow& flow) {
    IndexOf index_of;
    std::uint64_t count = 0;
    for (const TopLevel& top : elements_) {
        if (top.group == no_group) {
            index_of.insert_or_assign(top.own.id, count++);
            continue;
        }
        for (const Step& child : groups_[top.group].children)
            index_of.insert_or_assign(child.id, count++);
    }
    FlowView frame = view_frame(flow);
    frame.step_count = count;
    sink_.frame(std::move(frame));
    // A group is shown as its section only.
    for (const TopLevel& top : elements_) {
        if (top.group != no_group)
            sink_.let_go(top.own.ticket);
    }
    // The sections come first in the answer.
    for (Group& group : groups_) {
        sink_.section(std::move(group.header));
        for (const Step& child : group.children)
            sink_.step(child.ticket, index_in(index_of, child.id));
    }
    sink_.sections_done();
    for (const TopLevel& top : elements_) {
        if (top.group == no_group)
            sink_.step(top.own.ticket, index_in(index_of, top.own.id));
    }
}

// Each position is in the loose list or in one milestone; the loose elements
// come after the sections in the answer.
void FlowSkeleton::play_milestone_view(const FlowDocument& flow) {
    FlowView frame = view_frame(flow);
    frame.step_count = elements_.size();
    sink_.frame(std::move(frame));
    // A group is one step here; its children are not shown.
    for (const Group& group : groups_) {
        for (const Step& child : group.children)
            sink_.let_go(child.ticket);
    }
    for (const Milestone& milestone : flow.milestones) {
        sink_.section(
            {.id = milestone.id, .title = milestone.title, .description = milestone.description});
        for (std::size_t position : milestone.members)
            sink_.step(elements_.at(position).own.ticket, position);
    }
    sink_.sections_done();
    for (std::size_t position : flow.loose)
        sink_.step(elements_.at(position).own.ticket, position);
}

} // namespace velk::app
