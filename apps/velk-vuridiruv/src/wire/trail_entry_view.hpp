#pragma once

// A trail entry as a view of texts that stay where they are (wire/run_json.hpp
// writes it).

#include "velk/app/runs.hpp"
#include "velk/core/model.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace velk::app {

// A trail entry whose texts stay where they are: a step's entry is written
// into its "step-done" event as it is made, without a TrailEntry of its own.
struct TrailEntryView {
    std::string_view step_id;
    std::uint64_t step_index = 0;
    std::string_view element_id;
    // None: no title.
    const std::string* title = nullptr;
    std::string_view category;
    std::string_view timestamp;
    std::string_view kind;
};

// The "step_completed" entry of a step: its element's id, the index, its
// title when not empty, its category (element_category), the time stamp.
[[nodiscard]] inline TrailEntryView step_entry_view(const Element& element,
                                                    std::uint64_t step_index,
                                                    std::string_view category,
                                                    std::string_view timestamp) {
    return TrailEntryView{
        .step_id = element.id,
        .step_index = step_index,
        .element_id = element.id,
        .title = element.title.empty() ? nullptr : &element.title,
        .category = category,
        .timestamp = timestamp,
        .kind = "step_completed",
    };
}

[[nodiscard]] TrailEntryView view_of(const TrailEntry& entry);
[[nodiscard]] TrailEntry entry_of(const TrailEntryView& view);

} // namespace velk::app
