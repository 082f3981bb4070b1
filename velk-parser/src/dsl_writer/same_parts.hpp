#pragma once

// Equality of the parts of an element, as the round-trip check needs it.
// Stricter than values_equal where a written literal could change a value
// unnoticed: a Double must keep its sign (-0.0 is not 0.0), and NaN equals
// NaN (so that a NaN that reads back counts as unchanged).

#include "velk/core/condition.hpp"
#include "velk/core/effect.hpp"
#include "velk/core/model.hpp"
#include "velk/core/schema.hpp"
#include "velk/core/value.hpp"

#include <optional>

namespace velk::dsl {

bool same_double(double a, double b);

// Same variant and same contents; Dicts entry by entry in key order.
bool same_value(const VelkValue& a, const VelkValue& b);

// Same shape: operators, operand kinds (key or literal), paths and literals.
bool same_condition(const Condition& a, const Condition& b);

bool same_schema(const BoxedOptional<ValidationSchema>& a,
                 const BoxedOptional<ValidationSchema>& b);

bool same_step_form(const DslStepForm& a, const DslStepForm& b);

// The same effect with the same arguments; the http_call method without
// regard to ASCII letter case.
bool same_effect(const EffectCall& a, const EffectCall& b);

} // namespace velk::dsl
