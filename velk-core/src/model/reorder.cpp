/*
 * Moves one element of a list to another position in place and renders the error texts for moves
 * that are refused. The elements in between shift by one and keep their relative order.
 */
#include "velk/core/reorder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace velk {

std::string ReorderError::message() const {
    struct Render {
        std::string operator()(const OutOfBounds& e) const {
            return fmt::format("reorder außerhalb der Grenzen: len={}, from={}, to={}", e.len,
                               e.from, e.to);
        }
        std::string operator()(const CrossesMilestone& e) const {
            return fmt::format("reorder über Milestone-Grenze: from={}, to={} (within-group)",
                               e.from, e.to);
        }
    };
    return std::visit(Render{}, error);
}

std::expected<void, ReorderError> reorder_elements(std::vector<Element>& elements, std::size_t from,
                                                   std::size_t to) {
    const std::size_t len = elements.size();
    // An empty list refuses every pair. Passing this test also means that from + 1 and to + 1 are
    // at most len, so the iterators below stay in range.
    if (from >= len || to >= len) {
        return std::unexpected(ReorderError::out_of_bounds(len, from, to));
    }
    const auto at = [&](std::size_t position) {
        return elements.begin() + static_cast<std::ptrdiff_t>(position);
    };
    // For [A, B, C, D], moving 0 to 2 gives [B, C, A, D], and moving 3 to 1 gives [A, D, B, C].
    // Equal positions change nothing and succeed.
    if (from < to) {
        // from+1 .. to move one forward, the moved element lands at `to`.
        std::rotate(at(from), at(from + 1), at(to + 1));
    } else if (to < from) {
        // to .. from-1 move one back.
        std::rotate(at(to), at(from), at(from + 1));
    }
    return {};
}

} // namespace velk
