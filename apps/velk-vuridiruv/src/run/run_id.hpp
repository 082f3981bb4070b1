#pragma once

// Run ids: random version-4 UUIDs (RFC 4122 variant) from the system's secure
// random source, as 36 characters of lower-case hexadecimal in groups of 8, 4,
// 4, 4 and 12 joined by "-".

#include <expected>
#include <string>
#include <system_error>

namespace velk::app {

// A new run id. Fails with the system's error when the random source gives
// no bytes (getrandom; interrupted calls are repeated).
[[nodiscard]] std::expected<std::string, std::error_code> new_run_id();

} // namespace velk::app
