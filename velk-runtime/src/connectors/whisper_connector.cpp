// The whisper connector (transcription against a speech-to-text server): not part of this build
// yet.

#include "connectors.hpp"
#include "not_built.hpp"

namespace velk::detail {

ConnectorOutcome run_whisper(const effect::Whisper& /*call*/, const VelkValue& /*context*/,
                             const FlowSpace& /*space*/) {
    return not_built_error("whisper");
}

} // namespace velk::detail
