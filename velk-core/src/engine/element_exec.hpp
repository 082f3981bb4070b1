#pragma once

// Inside the engine: element execution with the nesting depth of the element,
// and the bodies of the element kinds that live in files of their own.

#include "velk/core/engine.hpp"

#include <cstddef>

namespace velk::detail {

// execute_element for an element `depth` levels below the top (0 = top level).
ElementResult execute_element_at(const Element& element, VelkValue context,
                                 ElementObserver& observer, const RunEnv& env, std::size_t depth);

// The body of `element` by its kind, once, over `context`. Nested elements run
// at `depth` + 1.
ElementResult execute_element_kind(const Element& element, VelkValue context,
                                   ElementObserver& observer, const RunEnv& env, std::size_t depth);

ElementResult execute_await(const kind::Await& await, VelkValue context, const RunEnv& env);

ElementResult execute_connect(const kind::Connect& connect, VelkValue context,
                              ElementObserver& observer, const RunEnv& env);

} // namespace velk::detail
