#pragma once

// Readable failure output for expectations on ConnectorError. Every test file
// that compares connector errors includes it, so that all of them print the
// same way.

#include "velk/core/effect.hpp"

#include <ostream>

namespace velk {

inline void PrintTo(const ConnectorError& error, std::ostream* out) {
    *out << connector_error_text(error);
}

} // namespace velk
