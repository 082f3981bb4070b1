#pragma once

// FsConnectorRuntime: the connector runtime of a run, built from the flow's
// space. It offers ten connectors ("shell_call" is not among them, so the
// engine refuses such effects before anything runs) and executes every
// effect with the connector of its kind.

#include "velk/core/effect.hpp"
#include "velk/core/value.hpp"
#include "velk/runtime/flow_space.hpp"

#include <expected>
#include <utility>

namespace velk {

class FsConnectorRuntime final : public ConnectorRuntime {
public:
    explicit FsConnectorRuntime(FlowSpace space);

    // "file_read", "file_write", "llm_call", "whisper", "http_call",
    // "db_query_one", "db_query", "db_exec", "vector_query", "embed".
    [[nodiscard]] const ConnectorNames& available() const override { return available_; }

    // The connector's answer, unchanged (execute_effect).
    [[nodiscard]] std::expected<ConnectorResult, ConnectorError>
    execute(const EffectCall& call, const VelkValue& context) override;

    [[nodiscard]] const FlowSpace& space() const noexcept { return space_; }

private:
    FlowSpace space_;
    ConnectorNames available_;
};

// The runtime of one run or step run.
[[nodiscard]] inline FsConnectorRuntime new_connector_runtime(FlowSpace space) {
    return FsConnectorRuntime(std::move(space));
}

// Runs the connector of the call's kind with the call's fields, the context
// (read only) and, for every kind but http_call, the space. Checks nothing
// itself, not even availability: shell_call runs when called this way.
[[nodiscard]] std::expected<ConnectorResult, ConnectorError>
execute_effect(const FlowSpace& space, const EffectCall& call, const VelkValue& context);

} // namespace velk
