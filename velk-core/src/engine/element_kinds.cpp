// The bodies of the element kinds: get, set, if, for-each, step and group
// here; await and connect in files of their own.

#include "engine/element_exec.hpp"
#include "velk/core/condition.hpp"
#include "velk/core/template.hpp"

#include <fmt/format.h>

#include <utility>

namespace velk::detail {

namespace {

ElementResult done(VelkValue context) {
    return {ElementResult::Done{std::move(context)}};
}

ElementResult failed(EngineError error) {
    return {ElementResult::Failed{std::move(error)}};
}

// Runs `elements` in order, threading the context; the first result that is
// not Done ends the run.
ElementResult run_sequence(const std::vector<Element>& elements, VelkValue context,
                           ElementObserver& observer, const RunEnv& env, std::size_t depth) {
    for (const Element& element : elements) {
        ElementResult result =
            execute_element_at(element, std::move(context), observer, env, depth);
        ElementResult::Done* d = result.done();
        // Failed and Paused both leave here unchanged, so a pause deep inside nested lists travels
        // up to the top-level loop as the same result.
        if (d == nullptr)
            return result;
        context = std::move(d->context);
    }
    return done(std::move(context));
}

// The list body shared by if and for-each. A null list, such as an if without an else branch,
// counts as an empty one and hands the context back unchanged.
ElementResult run_shared_sequence(const ElementList& elements, VelkValue context, const RunEnv& env,
                                  std::size_t depth) {
    if (!elements)
        return done(std::move(context));
    // The caller's observer is not passed down, so elements inside an if branch or a loop body run
    // unreported, unlike those of a group.
    NoopObserver quiet;
    return run_sequence(*elements, std::move(context), quiet, env, depth);
}

// A presence check: the context passes through unchanged, and a path that leads nowhere fails the
// element.
ElementResult execute_get(const kind::Get& get, VelkValue context) {
    if (get_path(context, get.key) == nullptr)
        return failed(EngineError::key_not_found(get.key));
    return done(std::move(context));
}

// Works in two stages: first the value is resolved from a context reference, a template or a
// literal, then it is stored at the key or appended to the array there. Both stages read the
// context before the last line moves it.
ElementResult execute_set(const kind::Set& set, VelkValue context) {
    VelkValue value;
    if (const CtxRef* ref = set.value.as_ctx_ref()) {
        const VelkValue* found = get_path(context, ref->path);
        if (found == nullptr)
            return failed(EngineError::key_not_found(ref->path));
        // Copied out, since `found` points into the context that is about to be moved and
        // rewritten.
        value = *found;
    } else if (const Template* text = set.value.as_template()) {
        value = VelkValue::string(render_template(text->text, context));
    } else {
        value = set.value;
    }

    // Appending 3 to [1, 2] stores [1, 2, 3]; with the key missing it stores [3]. A present value
    // that is not an array fails the element instead of being overwritten.
    if (set.append) {
        const VelkValue* current = get_path(context, set.key);
        if (current == nullptr) {
            value = VelkValue::array(Array{std::move(value)});
        } else if (const Array* items = current->as_array()) {
            // `current` is a read-only view into the context, so the array is extended as a copy
            // and then written back whole.
            Array extended = *items;
            extended.push_back(std::move(value));
            value = VelkValue::array(std::move(extended));
        } else {
            return failed(EngineError::type_mismatch("Array", "other"));
        }
    }
    return done(set_path(std::move(context), set.key, std::move(value)));
}

ElementResult execute_if(const kind::If& branch, VelkValue context, const RunEnv& env,
                         std::size_t depth) {
    // Binds to one of the two lists of the element without copying it. The condition has to be
    // evaluated here, while the context is still intact; the next statement moves it away.
    const ElementList& taken =
        eval_condition(branch.condition, context) ? branch.then_branch : branch.else_branch;
    return run_shared_sequence(taken, std::move(context), env, depth + 1);
}

// Threads one context through all rounds: what the body changes for one item is visible for the
// next. For [1, 2] the item key is set to 1, the body runs, then it is set to 2 and the body runs
// again. An empty array leaves the context as it was, without an item key being set.
ElementResult execute_for_each(const kind::ForEach& loop, VelkValue context, const RunEnv& env,
                               std::size_t depth) {
    const VelkValue* source = get_path(context, loop.source_key);
    if (source == nullptr)
        return failed(EngineError::key_not_found(loop.source_key));
    const Array* found = source->as_array();
    if (found == nullptr) {
        return failed(
            EngineError::execution_failed(fmt::format("'{}' is not an Array", loop.source_key)));
    }
    // The body may change the source key freely: iterate over a copy.
    const Array items = *found;
    for (const VelkValue& item : items) {
        context = set_path(std::move(context), loop.item_key, item);
        // The body is one level below the loop in each round, so the depth grows with nesting and
        // not with the number of items.
        ElementResult result = run_shared_sequence(loop.body, std::move(context), env, depth + 1);
        ElementResult::Done* d = result.done();
        if (d == nullptr)
            return result;
        // The item key is not removed after a round: the last item stays in the context once the
        // loop ends, unless the body changed it.
        context = std::move(d->context);
    }
    return done(std::move(context));
}

ElementResult execute_step(const kind::Step& step, VelkValue context) {
    // The step takes over the context; when it fails, its error is all that comes back.
    StepResult result = step.step.call(std::move(context));
    if (!result)
        return failed(std::move(result.error()));
    return done(std::move(*result));
}

ElementResult execute_group(const kind::Group& group, VelkValue context, ElementObserver& observer,
                            const RunEnv& env, std::size_t depth) {
    // Checked before any child runs, so a refused group has no partial effects.
    if (group.body.group_kind != GroupKind::Sequential) {
        return failed(EngineError::execution_failed(
            fmt::format("group '{}': graph groups are not supported", group.body.id)));
    }
    // The observer goes along, so the children of a group are reported one by one, each a level
    // deeper than the group.
    return run_sequence(group.body.elements, std::move(context), observer, env, depth + 1);
}

} // namespace

ElementResult execute_element_kind(const Element& element, VelkValue context,
                                   ElementObserver& observer, const RunEnv& env,
                                   std::size_t depth) {
    // One overload for each kind and no catch-all: a kind added to the variant without an overload
    // here does not compile.
    struct Dispatch {
        // A reference to the parameter of the enclosing function. std::visit calls a single
        // overload, so the context is moved from at most once, and the const call operators may
        // still move it.
        VelkValue& context;
        ElementObserver& observer;
        const RunEnv& env;
        std::size_t depth;

        ElementResult operator()(const kind::Get& k) const {
            return execute_get(k, std::move(context));
        }
        ElementResult operator()(const kind::Set& k) const {
            return execute_set(k, std::move(context));
        }
        ElementResult operator()(const kind::Await& k) const {
            return execute_await(k, std::move(context), env);
        }
        ElementResult operator()(const kind::If& k) const {
            return execute_if(k, std::move(context), env, depth);
        }
        ElementResult operator()(const kind::ForEach& k) const {
            return execute_for_each(k, std::move(context), env, depth);
        }
        ElementResult operator()(const kind::Step& k) const {
            return execute_step(k, std::move(context));
        }
        ElementResult operator()(const kind::Group& k) const {
            return execute_group(k, std::move(context), observer, env, depth);
        }
        ElementResult operator()(const kind::Connect& k) const {
            return execute_connect(k, std::move(context), observer, env);
        }
    };
    return std::visit(Dispatch{context, observer, env, depth}, element.kind);
}

} // namespace velk::detail
