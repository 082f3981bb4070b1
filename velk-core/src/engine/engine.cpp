// The element protocol: applicability, contracts and the fault policy around
// the body of one element.

#include "engine/element_exec.hpp"
#include "velk/core/condition.hpp"
#include "velk/core/schema.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace velk {

namespace detail {

namespace {

ElementResult done(VelkValue context) {
    return {ElementResult::Done{std::move(context)}};
}

ElementResult failed(EngineError error) {
    return {ElementResult::Failed{std::move(error)}};
}

// The failure texts of `schema` against `context`, or none when it holds.
std::optional<EngineError> contract_error(const Element& element,
                                          const BoxedOptional<ValidationSchema>& schema,
                                          const char* phase, const VelkValue& context) {
    // An element without a schema for this phase passes without looking at the context.
    if (!schema)
        return std::nullopt;
    std::vector<std::string> failures = validate_schema(*schema, context);
    if (failures.empty())
        return std::nullopt;
    // Carries the whole list of failures, so one error names everything validate_schema reported.
    return EngineError::validation(element.id, phase, std::move(failures));
}

// The body under the fault policy, then the exit contract. `context` is the
// context the element was handed (after the applicability and entry checks).
ElementResult run_body(const Element& element, VelkValue context, ElementObserver& observer,
                       const RunEnv& env, std::size_t depth) {
    const bool skip = std::holds_alternative<fault::Skip>(element.fault);
    VelkValue next;

    if (const auto* retry = std::get_if<fault::Retry>(&element.fault)) {
        bool succeeded = false;
        // `count` is the total number of attempts, not the extra ones: 3 runs the body at most
        // three times, and 0 does not run it at all and ends in the fallback below.
        for (unsigned attempt = 0; attempt < retry->count && !succeeded; ++attempt) {
            // The context is copied in for each attempt, so changes made by a failed attempt do
            // not reach the next one.
            ElementResult result = execute_element_kind(element, context, observer, env, depth);
            if (ElementResult::Done* d = result.done()) {
                next = std::move(d->context);
                succeeded = true;
            } else if (result.paused() != nullptr) {
                // A pause is no failure: it ends the retries and goes to the caller.
                return result;
            }
            // A failed attempt's error is dropped; the next one starts afresh.
        }
        // With all attempts used up the element still counts as done, with the context it was
        // given, and the exit contract is not checked.
        if (!succeeded)
            return done(std::move(context));
    } else if (skip) {
        // Copied, because a failure below falls back to the original context.
        ElementResult result = execute_element_kind(element, context, observer, env, depth);
        if (ElementResult::Done* d = result.done()) {
            next = std::move(d->context);
        } else if (result.failed() != nullptr) {
            return done(std::move(context));
        } else {
            return result;
        }
    } else {
        // Nothing falls back to the old context in this branch, so it can be moved.
        ElementResult result =
            execute_element_kind(element, std::move(context), observer, env, depth);
        ElementResult::Done* d = result.done();
        if (d == nullptr)
            return result;
        next = std::move(d->context);
    }

    // Stands outside the retry loop: a result that breaks the exit contract is not tried again.
    if (std::optional<EngineError> error = contract_error(element, element.exit, "Exit", next)) {
        // Skip tolerates the broken contract but keeps what the body changed, unlike a failed
        // body, whose changes are dropped.
        if (skip)
            return done(std::move(next));
        return failed(std::move(*error));
    }
    return done(std::move(next));
}

ElementResult run_protocol(const Element& element, VelkValue context, ElementObserver& observer,
                           const RunEnv& env, std::size_t depth) {
    // Comes before the entry contract, so an element that does not apply cannot fail its
    // validation.
    if (element.applicable_when && !eval_condition(*element.applicable_when, context)) {
        return done(std::move(context));
    }
    if (std::optional<EngineError> error =
            contract_error(element, element.entry, "Entry", context)) {
        // Under skip a broken entry contract means the body does not run. Under the other
        // policies, retry included, it fails the element at once.
        if (std::holds_alternative<fault::Skip>(element.fault))
            return done(std::move(context));
        return failed(std::move(*error));
    }
    return run_body(element, std::move(context), observer, env, depth);
}

} // namespace

ElementResult execute_element_at(const Element& element, VelkValue context,
                                 ElementObserver& observer, const RunEnv& env, std::size_t depth) {
    // The limit itself is still allowed: with top level at 0, an element at depth
    // max_nesting_depth runs and one level more fails. This bounds the recursion through if,
    // for-each and group, and such an element is not announced to the observer.
    if (depth > max_nesting_depth) {
        return failed(EngineError::execution_failed(fmt::format(
            "element '{}' is nested more than {} levels deep", element.id, max_nesting_depth)));
    }
    observer.on_element_start(element);
    ElementResult result = run_protocol(element, std::move(context), observer, env, depth);
    // A start is not always followed by a done: failed and paused elements end without one.
    // Skipped and inapplicable elements are reported as done.
    if (const ElementResult::Done* d = result.done())
        observer.on_element_done(element, d->context);
    return result;
}

} // namespace detail

ElementResult execute_element(const Element& element, VelkValue context, ElementObserver& observer,
                              const RunEnv& env) {
    return detail::execute_element_at(element, std::move(context), observer, env, 0);
}

ElementResult execute_element_default_env(const Element& element, VelkValue context,
                                          ElementObserver& observer) {
    // Both objects live on this stack frame until the run of the element has returned.
    const NoResolver resolver;
    NoRuntime runtime;
    const RunEnv env{resolver, runtime};
    return execute_element(element, std::move(context), observer, env);
}

} // namespace velk
