#pragma once

// Model equality for the writer's round-trip check: the first difference
// between the flow that was written and the flow read back, or none.

#include "velk/core/model.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velk::dsl {

// How much of the model the comparison holds the read-back flow to.
enum class Fidelity : std::uint8_t {
    // Every field of the model.
    Model,
    // What the flow language carries. Not compared: element titles, docs,
    // positions, read and written keys, entry and exit schemas, element ids
    // other than group ids (the reader derives them anew), milestone
    // descriptions; a milestone id of the form "milestone-" and digits may
    // come back with other digits, an empty group title as the group id, and
    // a group's description on its element only (a group shows the element's
    // description, else its own).
    Language,
};

// The first difference as "<where>: <what>", where is a path such as
// "element 3 (builtin.set.x) > then 0 (if)" and what names the field and
// both values. Doubles compare by value and sign, NaN equal to NaN; a null
// element list equals an empty one; an absent flow description equals an
// empty one; http_call methods compare without regard to ASCII letter case.
// Steps compare by id, title and step form: their callables are opaque
// (under Fidelity::Language by step form alone).
std::optional<std::string> flow_difference(const FlowDocument& written,
                                           const FlowDocument& read_back,
                                           Fidelity fidelity = Fidelity::Model);

// The first element, in the order of the element list and depth first, that
// the writer turns into a comment line, as "<where>: no flow-language form";
// none when every element has a statement.
std::optional<std::string> first_unwritable_element(const FlowDocument& flow);

} // namespace velk::dsl
