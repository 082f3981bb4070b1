#pragma once

// StepFn: the callable object of a builtin step element.
//
// A step takes the context by value and gives the new context or an
// EngineError. Its parameters are fixed when it is made and never change, so
// one step may be called any number of times, on any thread, also on copies of
// the same context. A StepFn is a shared handle: copying an element copies the
// handle (an atomic count), not the parameters.
//
// Two ways to make one:
//   - make_step_fn with a callable:
//       StepFn step = make_step_fn([source, target](VelkValue context)
//                                      -> std::expected<VelkValue, EngineError> { ... });
//   - a class derived from StepBody, wrapped with make_step_fn<MyStep>(args...)
//     or StepFn(std::make_shared<const MyStep>(...)).

#include "velk/core/engine_error.hpp"
#include "velk/core/value.hpp"

#include <concepts>
#include <expected>
#include <memory>
#include <type_traits>
#include <utility>

namespace velk {

using StepResult = std::expected<VelkValue, EngineError>;

// The body of a step: its parameters and what it computes.
class StepBody {
public:
    StepBody() = default;
    StepBody(const StepBody&) = delete;
    StepBody& operator=(const StepBody&) = delete;
    virtual ~StepBody() = default;

    // Builds the new context from `context`, or fails.
    [[nodiscard]] virtual StepResult call(VelkValue context) const = 0;
};

class StepFn {
public:
    // A handle to `body`. A handle without a body fails every call with
    // ExecutionFailed.
    explicit StepFn(std::shared_ptr<const StepBody> body) noexcept : body_(std::move(body)) {}

    [[nodiscard]] StepResult call(VelkValue context) const {
        if (!body_)
            return std::unexpected(EngineError::execution_failed("step without body"));
        return body_->call(std::move(context));
    }

    // The shared body; copies of one StepFn give the same pointer.
    [[nodiscard]] const StepBody* body() const noexcept { return body_.get(); }

private:
    std::shared_ptr<const StepBody> body_;
};

namespace detail {

template <class F>
class CallableStep final : public StepBody {
public:
    explicit CallableStep(F fn) : fn_(std::move(fn)) {}
    [[nodiscard]] StepResult call(VelkValue context) const override {
        return fn_(std::move(context));
    }

private:
    F fn_;
};

} // namespace detail

// A step from a callable `StepResult(VelkValue) const` (a lambda capturing the
// step's parameters by value).
template <class F>
requires std::invocable < const std::decay_t<F>
&, VelkValue > &&std::convertible_to<std::invoke_result_t<const std::decay_t<F>&, VelkValue>,
                                     StepResult> [[nodiscard]] StepFn
               make_step_fn(F&& fn) {
    return StepFn(
        std::make_shared<const detail::CallableStep<std::decay_t<F>>>(std::forward<F>(fn)));
}

// A step from a StepBody type built with `args`.
template <class Body, class... Args>
requires std::derived_from<Body, StepBody> && std::constructible_from<Body, Args...>
[[nodiscard]] StepFn make_step_fn(Args&&... args) {
    return StepFn(std::make_shared<const Body>(std::forward<Args>(args)...));
}

} // namespace velk
