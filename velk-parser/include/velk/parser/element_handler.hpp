#pragma once

// Reading a flow element by element: a reader hands each top-level element to
// the caller as soon as it is read, instead of keeping it, so that a large
// flow need not lie in memory whole.

#include "velk/core/model.hpp"

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace velk {

// Takes the top-level element at `position` (its index among the top-level
// elements, milestone markers not counted). Called in file order, once per
// element, and never for anything after the reading's first error; when the
// reading fails, the caller drops what it was handed.
using ElementHandler = std::function<void(std::size_t position, Element&& element)>;

// The handler of a caller that keeps the whole flow: appends each element to
// `elements`, which must outlive the reading.
[[nodiscard]] inline ElementHandler append_to(std::vector<Element>& elements) {
    return [&elements](std::size_t, Element&& element) { elements.push_back(std::move(element)); };
}

} // namespace velk
