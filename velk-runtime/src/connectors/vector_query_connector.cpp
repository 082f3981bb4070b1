// The vector_query connector (nearest-neighbour query against a vector index): not part of this
// build yet.

#include "connectors.hpp"
#include "not_built.hpp"

namespace velk::detail {

ConnectorOutcome run_vector_query(const effect::VectorQuery& /*call*/, const VelkValue& /*context*/,
                                  const FlowSpace& /*space*/) {
    return not_built_error("vector_query");
}

} // namespace velk::detail
