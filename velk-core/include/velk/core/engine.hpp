#pragma once

// The engine: executes one element over a context (applicability, entry
// contract, body under the fault policy, exit contract), and continues a run
// that paused at an await.
//
// Contexts travel by value: the caller hands its context over and gets the
// new one back in Done; with Paused and Failed it is released. Copies are
// cheap (shared storage), so a caller that needs its context afterwards keeps
// a copy. The engine keeps no state, takes no locks and runs on the caller's
// thread.

#include "velk/core/effect.hpp"
#include "velk/core/engine_error.hpp"
#include "velk/core/model.hpp"
#include "velk/core/value.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace velk {

// Progress reports of the engine, called synchronously in this order of
// meaning: an element starts; an element ended with Done (also when it did
// not apply or its fault policy absorbed a failure); a connect element called,
// or tried to call, an effect.
class ElementObserver {
public:
    ElementObserver() = default;
    ElementObserver(const ElementObserver&) = delete;
    ElementObserver& operator=(const ElementObserver&) = delete;
    virtual ~ElementObserver() = default;

    virtual void on_element_start(const Element& element) = 0;
    virtual void on_element_done(const Element& element, const VelkValue& context) = 0;
    virtual void on_connector_call(const ConnectorCallRecord& record) = 0;
};

// Hears nothing. The bodies of if and for-each run under it.
class NoopObserver : public ElementObserver {
public:
    void on_element_start(const Element&) override {}
    void on_element_done(const Element&, const VelkValue&) override {}
    void on_connector_call(const ConnectorCallRecord&) override {}
};

// What the engine needs from outside. Both objects are borrowed: the caller
// keeps them alive for the duration of the calls that use the environment.
struct RunEnv {
    const RefResolver& resolver;
    ConnectorRuntime& runtime;
};

// The outcome of one element.
struct ElementResult {
    // An await found no answer at its key: the run stops and asks.
    struct Paused {
        std::string key;
        std::string request;
        std::vector<VelkRef> options;
    };
    // The element failed and its fault policy did not absorb the failure.
    struct Failed {
        EngineError error;
    };
    // The element finished; the run continues with this context.
    struct Done {
        VelkValue context;
    };

    std::variant<Paused, Failed, Done> outcome;

    [[nodiscard]] const Paused* paused() const noexcept { return std::get_if<Paused>(&outcome); }
    [[nodiscard]] Paused* paused() noexcept { return std::get_if<Paused>(&outcome); }
    [[nodiscard]] const Failed* failed() const noexcept { return std::get_if<Failed>(&outcome); }
    [[nodiscard]] Failed* failed() noexcept { return std::get_if<Failed>(&outcome); }
    [[nodiscard]] const Done* done() const noexcept { return std::get_if<Done>(&outcome); }
    [[nodiscard]] Done* done() noexcept { return std::get_if<Done>(&outcome); }
};

// Elements nested deeper than this (groups, if branches and for-each bodies
// inside one another) fail with ExecutionFailed instead of recursing further.
inline constexpr std::size_t max_nesting_depth = 256;

// Executes `element` over `context`:
//   1. on_element_start;
//   2. an applicability condition that is false gives Done, context unchanged;
//   3. a failing entry contract gives Failed (Validation "Entry"), or Done
//      with the context unchanged under Skip;
//   4. the body by the fault policy: Strict once; Skip once on a copy, a
//      failure giving Done with the context unchanged; Retry n up to n
//      attempts, each on a copy of the context handed over, Done with the
//      context unchanged when none succeeded; a pause is always returned;
//   5. a failing exit contract gives Failed (Validation "Exit"), or Done with
//      the new context under Skip;
//   6. on_element_done for every Done result.
ElementResult execute_element(const Element& element, VelkValue context, ElementObserver& observer,
                              const RunEnv& env);

// execute_element with a fresh default environment (NoResolver, NoRuntime):
// every connect element fails as not available and reference-list awaits
// offer no options.
ElementResult execute_element_default_env(const Element& element, VelkValue context,
                                          ElementObserver& observer);

// Writes each entry default of the flow, in order, at its key where the key
// holds no value (a key holding Null keeps it).
VelkValue apply_entry_defaults(const Flow& flow, VelkValue context);

// The result of running top-level elements (run_elements, run_loop.hpp) and
// of resuming a run.
struct RunOutcome {
    struct Completed {
        VelkValue context;
    };
    // `context` is the context as it stood before the pausing element;
    // `position` the index of that element among the top-level elements.
    struct Paused {
        std::string key;
        std::string request;
        std::vector<VelkRef> options;
        VelkValue context;
        std::size_t position = 0;
    };
    // `position`: the failing top-level element, or the requested position
    // when it was out of bounds.
    struct Failed {
        EngineError error;
        std::size_t position = 0;
    };
    // The caller's RunHook stopped the run before the top-level element
    // `position`, which did not run, nor did any after it; `context` is the
    // context that element would have been given. resume_elements never
    // gives it.
    struct Stopped {
        VelkValue context;
        std::size_t position = 0;
    };

    std::variant<Completed, Paused, Failed, Stopped> outcome;

    [[nodiscard]] const Completed* completed() const noexcept {
        return std::get_if<Completed>(&outcome);
    }
    [[nodiscard]] Completed* completed() noexcept { return std::get_if<Completed>(&outcome); }
    [[nodiscard]] const Paused* paused() const noexcept { return std::get_if<Paused>(&outcome); }
    [[nodiscard]] Paused* paused() noexcept { return std::get_if<Paused>(&outcome); }
    [[nodiscard]] const Failed* failed() const noexcept { return std::get_if<Failed>(&outcome); }
    [[nodiscard]] Failed* failed() noexcept { return std::get_if<Failed>(&outcome); }
    [[nodiscard]] const Stopped* stopped() const noexcept { return std::get_if<Stopped>(&outcome); }
    [[nodiscard]] Stopped* stopped() noexcept { return std::get_if<Stopped>(&outcome); }
};

// Continues a run that paused at the top-level element `position`: writes
// `answer` at `key`, then executes the top-level elements from `position` on,
// each on a copy of the current context with `observer` and `env`, sleeping
// `delay_ms` before every element but the first (run_elements paced by a
// DelayHook, run_loop.hpp). A position beyond the element count fails with
// ExecutionFailed "resume position {} out of bounds (elements: {})" and runs
// nothing; a position equal to it completes without running anything.
// Never answers Stopped.
RunOutcome resume_elements(const Flow& flow, VelkValue context, std::size_t position,
                           std::string key, VelkValue answer, std::uint64_t delay_ms,
                           ElementObserver& observer, const RunEnv& env);

} // namespace velk
