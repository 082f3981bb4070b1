#pragma once

// The shape of a flow that its two views need, fed one top-level element at
// a time: each element's id and held step, and for a top-level group its
// header and its children's ids and held steps. The steps themselves are made
// as the elements come and held in the sink; which view is shown is known
// only once the whole flow was read, so the steps of both are held (a group
// as one step and as a section of its children). Playing a view then hands
// the frame, the sections and the held steps over in the order and with the
// indices of that view, and lets go of the steps the view does not show.
//
// The one place where the views are ordered and numbered: the views of a
// flow in memory and "open_flow" reading a file both play a skeleton.

#include "velk/app/flow_view.hpp"
#include "velk/core/model.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace velk::app {

class FlowSkeleton {
public:
    static constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

    // With a `step_limit`, a flow whose two views both count more steps than
    // that is only counted from then on: what was held is let go and nothing
    // more is kept, since neither view will be shown.
    explicit FlowSkeleton(FlowViewSink& sink, std::uint64_t step_limit = no_limit) noexcept
        : sink_(sink), step_limit_(step_limit) {}
    FlowSkeleton(const FlowSkeleton&) = delete;
    FlowSkeleton& operator=(const FlowSkeleton&) = delete;

    // Takes the next top-level element, in file order; its steps are made
    // and held in the sink now.
    void add(const Element& element);

    [[nodiscard]] bool has_group() const noexcept { return has_group_; }

    // The step_count that each view would answer for the elements taken.
    [[nodiscard]] std::uint64_t group_view_steps() const noexcept { return step_list_count_; }
    [[nodiscard]] std::uint64_t milestone_view_steps() const noexcept { return top_level_count_; }

    // Whether both views count more steps than the limit; such a skeleton
    // holds nothing and is never played.
    [[nodiscard]] bool over_limit() const noexcept { return over_limit_; }

    // Each skeleton is played once, after its last element.
    //
    // Plays the group view of the flow read: `flow` gives its id, version,
    // description and exit keys (its elements are not looked at). Indices as
    // build_step_map gives them.
    void play_group_view(const Flow& flow);

    // Plays the milestone view: `flow` gives the head as above and the
    // milestones and loose positions, which must name elements taken.
    void play_milestone_view(const FlowDocument& flow);

private:
    struct Step {
        std::string id;
        StepTicket ticket;
    };
    struct Group {
        GroupHeader header;
        std::vector<Step> children;
    };
    // A top-level element: its own step, and the index of its group in
    // groups_ when it is one.
    struct TopLevel {
        Step own;
        std::size_t group = no_group;
    };
    static constexpr std::size_t no_group = SIZE_MAX;

    FlowViewSink& sink_;
    std::uint64_t step_limit_;
    std::uint64_t top_level_count_ = 0;
    std::uint64_t step_list_count_ = 0;
    bool has_group_ = false;
    bool over_limit_ = false;
    // A deque grows block by block: a large flow's skeleton is never copied
    // into room twice its size.
    std::deque<TopLevel> elements_;
    std::vector<Group> groups_;
};

} // namespace velk::app
