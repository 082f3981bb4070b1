#pragma once

// Reading a flow element by element: a reader hands each top-level element to
// the caller as soon as it is read, instead of keeping it, so that a large
// flow need not lie in memory whole.

#include "velk/core/model.hpp"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace velk {

// Takes the top-level element at `position` (its index among the top-level
// elements, milestone markers not counted). Called in file order, once per
// element, and never for anything after the reading's first error; when the
// reading fails, the caller drops what it was handed.
using ElementHandler = std::function<void(std::size_t position, Element&& element)>;

// A reading that hands each element on, made into one that keeps them: `read`
// is called with a handler and answers the flow (expected Flow or
// FlowDocument) without its elements; they are put into it when it is read.
// The elements are gathered block by block and moved once into a list of
// their exact size: a list grown by doubling would take fresh memory for
// every round, which costs more than the one move.
template <class Read>
[[nodiscard]] auto keeping_elements(Read read) -> decltype(read(ElementHandler())) {
    std::deque<Element> gathered;
    auto flow = read(ElementHandler(
        [&gathered](std::size_t, Element&& element) { gathered.push_back(std::move(element)); }));
    if (flow) {
        flow->elements.reserve(gathered.size());
        std::move(gathered.begin(), gathered.end(), std::back_inserter(flow->elements));
    }
    return flow;
}

} // namespace velk
