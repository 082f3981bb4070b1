#include "velk/parser/reorder_in_group.hpp"

#include <algorithm>
#include <vector>

namespace velk {

namespace {

bool holds(const std::vector<std::size_t>& section, std::size_t position) {
    return std::find(section.begin(), section.end(), position) != section.end();
}

// The section that holds `position`: `loose` first, then each milestone's
// members in order; nullptr when none does.
const std::vector<std::size_t>* section_of(const FlowDocument& flow, std::size_t position) {
    if (holds(flow.loose, position)) {
        return &flow.loose;
    }
    for (const Milestone& milestone : flow.milestones) {
        if (holds(milestone.members, position)) {
            return &milestone.members;
        }
    }
    return nullptr;
}

} // namespace

std::expected<void, ReorderError> reorder_in_group(FlowDocument& flow, std::size_t from,
                                                   std::size_t to) {
    const std::size_t len = flow.elements.size();
    if (from >= len || to >= len) {
        return std::unexpected(ReorderError::out_of_bounds(len, from, to));
    }
    const std::vector<std::size_t>* section = section_of(flow, from);
    if (section == nullptr) {
        return std::unexpected(ReorderError::crosses_milestone(from, to));
    }
    // Not empty: it holds `from`. Only its smallest and largest position count.
    const auto [smallest, largest] = std::minmax_element(section->begin(), section->end());
    if (to < *smallest || to > *largest) {
        return std::unexpected(ReorderError::crosses_milestone(from, to));
    }
    return reorder_elements(flow.elements, from, to);
}

} // namespace velk
