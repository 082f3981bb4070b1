#pragma once

// The move the reorder command makes: one top-level element of a flow to
// another position inside its own section, the loose elements or the members
// of one milestone, so that no element changes its milestone.

#include "velk/core/model.hpp"
#include "velk/core/reorder.hpp"

#include <cstddef>
#include <expected>

namespace velk {

// In this order:
//   1. OutOfBounds {element count, from, to} when a position is not below the
//      element count;
//   2. the section of `from`: `loose` when it holds from, else the first
//      milestone (in milestone order) whose members hold it; CrossesMilestone
//      {from, to} when none does, or when `to` lies below the smallest or above
//      the largest position of that section;
//   3. reorder_elements on the flow's elements.
// `loose` and the members lists are never changed (a move inside a section
// only changes which element stands at each of its positions); a refused move
// leaves the flow unchanged.
std::expected<void, ReorderError> reorder_in_group(FlowDocument& flow, std::size_t from,
                                                   std::size_t to);

} // namespace velk
