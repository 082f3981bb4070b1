// The llm_call connector (chat completion against a language-model server): not part of this build
// yet.

#include "connectors.hpp"
#include "not_built.hpp"

namespace velk::detail {

ConnectorOutcome run_llm_call(const effect::LlmCall& /*call*/, const VelkValue& /*context*/,
                              const FlowSpace& /*space*/) {
    return not_built_error("llm_call");
}

} // namespace velk::detail
