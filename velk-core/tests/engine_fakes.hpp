#pragma once

// Test doubles for the engine: an observer that records what it hears, a
// connector runtime with canned answers and a resolver with canned lists.

#include "velk/core/engine.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velk::engine_test {

// Records "start:<id>", "done:<id>" and "call:<effect>" in the order heard.
class RecordingObserver final : public ElementObserver {
public:
    void on_element_start(const Element& element) override {
        events.push_back("start:" + element.id);
    }
    void on_element_done(const Element& element, const VelkValue& context) override {
        events.push_back("done:" + element.id);
        done_contexts.push_back(context);
    }
    void on_connector_call(const ConnectorCallRecord& record) override {
        events.push_back("call:" + record.effect);
        calls.push_back(record);
    }

    std::vector<std::string> events;
    std::vector<VelkValue> done_contexts;
    std::vector<ConnectorCallRecord> calls;
};

// Answers each effect name with a canned result; names not in `names` are
// not available.
class FakeRuntime final : public ConnectorRuntime {
public:
    using Answer = std::expected<ConnectorResult, ConnectorError>;

    void offer(std::string name, Answer answer) {
        names.insert(name);
        answers.insert_or_assign(std::move(name), std::move(answer));
    }

    [[nodiscard]] const ConnectorNames& available() const override { return names; }

    [[nodiscard]] Answer execute(const EffectCall& call, const VelkValue& context) override {
        executed.emplace_back(effect_name(call));
        seen_contexts.push_back(context);
        auto found = answers.find(std::string(effect_name(call)));
        if (found == answers.end()) {
            return std::unexpected(ConnectorError{ConnectorErrorKind::Io, "no answer"});
        }
        return found->second;
    }

    ConnectorNames names;
    std::map<std::string, Answer> answers;
    std::vector<std::string> executed;
    std::vector<VelkValue> seen_contexts;
};

class FakeResolver final : public RefResolver {
public:
    [[nodiscard]] std::expected<std::vector<VelkRef>, std::string>
    resolve_list(std::string_view name) const override {
        auto found = lists.find(std::string(name));
        if (found == lists.end())
            return std::unexpected("unknown list " + std::string(name));
        return found->second;
    }

    std::map<std::string, std::vector<VelkRef>> lists;
};

// An environment of the two fakes.
struct FakeEnv {
    FakeResolver resolver;
    FakeRuntime runtime;
    RunEnv env{resolver, runtime};
};

// ----------------------------------------------------------- value helpers

inline VelkValue int_v(std::int64_t i) {
    return VelkValue::integer(i);
}
inline VelkValue str_v(std::string s) {
    return VelkValue::string(std::move(s));
}
inline VelkValue array_v(std::vector<VelkValue> items) {
    return VelkValue::array(Array(std::move(items)));
}
inline VelkValue list_v(std::vector<VelkValue> items) {
    return VelkValue::list(VelkValueList(std::move(items)));
}
inline VelkValue dict_v(std::initializer_list<std::pair<std::string, VelkValue>> entries) {
    return VelkValue::dict(Dict(entries));
}

// The one-line form, so that failing comparisons print readably.
inline std::string dump(const VelkValue& value) {
    return diagnostic_text(value);
}

// ---------------------------------------------------------- element helpers

inline Element set_element(std::string id, std::string key, VelkValue value) {
    return new_element(std::move(id), kind::Set{std::move(key), std::move(value), false});
}

inline Element text_await(std::string id, std::string key, std::string request = "?") {
    return new_element(std::move(id),
                       kind::Await{await_input::Text{}, std::move(key), std::move(request)});
}

inline Element group_of(std::string id, std::vector<Element> children) {
    return new_group_element(std::move(children), std::move(id), "", "");
}

inline Condition key_equals(std::string key, VelkValue value) {
    return Condition{
        Compare{CompareOp::Eq, Operand::key(std::move(key)), Operand::literal(std::move(value))}};
}

inline ValidationSchema requires_key(std::string key) {
    FieldRule rule;
    rule.key = std::move(key);
    rule.required = true;
    return ValidationSchema{{rule}};
}

// A step that counts its calls in a shared counter (call n is numbered n,
// from 1); the first `failures` calls write "attempt_<n>" and then fail with
// ExecutionFailed "attempt <n> failed", later calls write `key` = n.
inline Element flaky_step(std::string id, std::shared_ptr<std::atomic<int>> calls, int failures,
                          std::string key = "result") {
    StepFn step = make_step_fn([calls, failures, key](VelkValue context) -> StepResult {
        const int n = ++*calls;
        if (n <= failures) {
            // The write of a failed attempt must not reach anyone.
            context = set_path(std::move(context), "attempt_" + std::to_string(n), int_v(n));
            return std::unexpected(
                EngineError::execution_failed("attempt " + std::to_string(n) + " failed"));
        }
        return set_path(std::move(context), key, int_v(n));
    });
    return new_step_element(std::move(id), "flaky", std::move(step));
}

inline std::string error_text(const ElementResult& result) {
    const ElementResult::Failed* failed = result.failed();
    return failed != nullptr ? failed->error.message() : std::string("<not failed>");
}

} // namespace velk::engine_test
