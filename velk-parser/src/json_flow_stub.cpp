// Stand-in for the JSON flow reader until it exists: every JSON flow file is
// refused with InvalidJson.

#include "velk/parser/json_flow.hpp"

namespace velk {

std::expected<FlowDocument, LoadError> read_json_flow(std::string_view) {
    return std::unexpected(LoadError::invalid_json("JSON flow files are not supported yet"));
}

} // namespace velk
