// The embed connector (text embedding with the local ONNX model): not part of this build yet.

#include "connectors.hpp"
#include "not_built.hpp"

namespace velk::detail {

ConnectorOutcome run_embed(const effect::Embed& /*call*/, const VelkValue& /*context*/,
                           const FlowSpace& /*space*/) {
    return not_built_error("embed");
}

} // namespace velk::detail
