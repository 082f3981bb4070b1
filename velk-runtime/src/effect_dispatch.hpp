#pragma once

// The dispatch behind FsConnectorRuntime::execute. It stays inside the
// library: it runs whatever it is handed, shell_call included, so the only
// way in from outside is a flow through the engine, which refuses every
// effect that the runtime does not offer.

#include "velk/core/effect.hpp"
#include "velk/core/value.hpp"
#include "velk/runtime/flow_space.hpp"

#include <expected>

namespace velk {

// Runs the connector of the call's kind with the call's fields, the context
// (read only) and, for every kind but http_call, the space, and answers what
// the connector answers (see connectors/connectors.hpp for their failure
// texts). Checks nothing itself, not even availability: shell_call runs when
// called this way.
[[nodiscard]] std::expected<ConnectorResult, ConnectorError>
execute_effect(const FlowSpace& space, const EffectCall& call, const VelkValue& context);

} // namespace velk
