#pragma once

// The answer of a connector that this build does not contain yet.

#include "velk/runtime/connector_args.hpp"

#include <fmt/format.h>

#include <string_view>

namespace velk::detail {

// Config "Connector '{}' ist in diesem Build noch nicht enthalten".
inline ConnectorOutcome not_built_error(std::string_view name) {
    return std::unexpected(
        config_error(fmt::format("Connector '{}' ist in diesem Build noch nicht enthalten", name)));
}

} // namespace velk::detail
