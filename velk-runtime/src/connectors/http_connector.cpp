// The http_call connector (one plain HTTP request): not part of this build yet.

#include "connectors.hpp"
#include "not_built.hpp"

namespace velk::detail {

ConnectorOutcome run_http_call(const effect::HttpCall& /*call*/, const VelkValue& /*context*/) {
    return not_built_error("http_call");
}

} // namespace velk::detail
