#pragma once

// Value operations that the bodies of the builtin steps share; nothing
// outside the step sources needs them.

#include "velk/core/condition.hpp"
#include "velk/core/engine_error.hpp"
#include "velk/core/value.hpp"

#include <expected>
#include <optional>
#include <string_view>

namespace velk {

// The Array at path: KeyNotFound when nothing is there, TypeMismatch
// (expected "Array") for any other variant, a List included. The Array
// shares its storage with the context; copying it costs nothing.
std::expected<Array, EngineError> get_array_at(const VelkValue& context, std::string_view path);

// A literal operand as it is, or the value at its key (KeyNotFound when absent).
std::expected<VelkValue, EngineError> resolve_operand(const Operand& operand,
                                                      const VelkValue& context);

// The sort key of an item: with a field, a Dict item's entry under that one
// key (no path); otherwise the item itself. Int and Double give their number,
// everything else 0.0.
double numeric_field(const VelkValue& item, std::optional<std::string_view> field) noexcept;

// The failure of a step whose input has the wrong variant. The got word is
// always "other".
inline EngineError wrong_type(std::string_view expected) {
    return EngineError::type_mismatch(expected, "other");
}

} // namespace velk
