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

    // The answer of the connector of the call's kind, unchanged. A kind that
    // `available` does not list (shell_call) is refused without running:
    // ConnectorError NotAvailable with the effect's name ("Connector '{}' ist
    // nicht verfügbar"), as the engine reports it.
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

} // namespace velk
