#pragma once

// A connector runtime for the reader tests: every effect of the file-based
// runtime is available and answers "<effect>(<input>)" with the plain text
// of the value at the call's input key; effects listed in `failing` fail
// with an I/O error. Every call is recorded in order.

#include "velk/core/effect.hpp"

#include <set>
#include <string>
#include <vector>

namespace velk::test {

class FakeConnectorRuntime final : public ConnectorRuntime {
public:
    [[nodiscard]] const ConnectorNames& available() const override { return names_; }

    [[nodiscard]] std::expected<ConnectorResult, ConnectorError>
    execute(const EffectCall& call, const VelkValue& context) override {
        const std::string name(effect_name(call));
        calls.push_back(call);
        if (failing.contains(name))
            return std::unexpected(ConnectorError{ConnectorErrorKind::Io, "fails on purpose"});
        const VelkValue* input = get_path(context, effect_input_key(call));
        const std::string input_text = input != nullptr ? value_to_text(*input) : std::string();
        ConnectorResult result;
        result.record.effect = name;
        result.record.input = input != nullptr ? *input : VelkValue::null();
        result.value = VelkValue::string(name + "(" + input_text + ")");
        result.record.output = result.value;
        return result;
    }

    std::set<std::string> failing;
    std::vector<EffectCall> calls;

private:
    ConnectorNames names_{"file_read",    "file_write", "llm_call", "whisper",      "http_call",
                          "db_query_one", "db_query",   "db_exec",  "vector_query", "embed"};
};

} // namespace velk::test
