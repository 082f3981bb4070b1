#pragma once

// Moving one element of a flow's top-level list to another position, and the
// error of a move that is refused. The flow-level move, which keeps an
// element inside its milestone, builds on reorder_elements (velk-parser,
// reorder_in_group.hpp).

#include "velk/core/model.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <variant>
#include <vector>

namespace velk {

struct ReorderError {
    // A position is not below the number of elements.
    struct OutOfBounds {
        std::size_t len = 0;
        std::size_t from = 0;
        std::size_t to = 0;
        bool operator==(const OutOfBounds&) const = default;
    };
    // The target lies outside the section (loose elements or one milestone)
    // that holds the moved element, or no section holds it.
    struct CrossesMilestone {
        std::size_t from = 0;
        std::size_t to = 0;
        bool operator==(const CrossesMilestone&) const = default;
    };

    std::variant<OutOfBounds, CrossesMilestone> error;

    static ReorderError out_of_bounds(std::size_t len, std::size_t from, std::size_t to) {
        return {OutOfBounds{len, from, to}};
    }
    static ReorderError crosses_milestone(std::size_t from, std::size_t to) {
        return {CrossesMilestone{from, to}};
    }

    template <class T>
    [[nodiscard]] const T* get_if() const noexcept {
        return std::get_if<T>(&error);
    }

    // "reorder außerhalb der Grenzen: len={}, from={}, to={}" or
    // "reorder über Milestone-Grenze: from={}, to={} (within-group)".
    [[nodiscard]] std::string message() const;

    bool operator==(const ReorderError&) const = default;
};

// Takes the element at `from` out of the list and inserts it at `to`, so that
// it ends at position `to` and the elements between shift by one; from equal
// to to changes nothing. OutOfBounds (with the list's length) when either
// position is not below the length; the list is then unchanged.
std::expected<void, ReorderError> reorder_elements(std::vector<Element>& elements, std::size_t from,
                                                   std::size_t to);

} // namespace velk
