#pragma once

// Short builders for values and a runner for builtin step elements, shared
// by the tests.

#include "velk/core/engine_error.hpp"
#include "velk/core/model.hpp"
#include "velk/core/step.hpp"
#include "velk/core/value.hpp"

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>

namespace velk::test {

inline VelkValue i(std::int64_t v) {
    return VelkValue::integer(v);
}
inline VelkValue d(double v) {
    return VelkValue::number(v);
}
inline VelkValue s(std::string v) {
    return VelkValue::string(std::move(v));
}
inline VelkValue b(bool v) {
    return VelkValue::boolean(v);
}
inline VelkValue arr(std::initializer_list<VelkValue> items) {
    return VelkValue::array(Array(items));
}
inline VelkValue obj(std::initializer_list<std::pair<std::string, VelkValue>> entries) {
    return VelkValue::dict(Dict(entries));
}
// A context: a Dict value.
inline VelkValue ctx(std::initializer_list<std::pair<std::string, VelkValue>> entries) {
    return obj(entries);
}

// Calls the StepFn of a builtin step element.
inline StepResult run(const Element& element, VelkValue context) {
    const auto* step = std::get_if<kind::Step>(&element.kind);
    if (step == nullptr)
        return std::unexpected(EngineError::execution_failed("not a step"));
    return step->step.call(std::move(context));
}

} // namespace velk::test
