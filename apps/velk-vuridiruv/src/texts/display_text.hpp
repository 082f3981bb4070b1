#pragma once

// How paths and operating-system errors appear in the texts the page sees.

#include <filesystem>
#include <string>
#include <system_error>

namespace velk::app {

// A path as text: its bytes as UTF-8, each malformed sequence replaced by
// U+FFFD; separators unchanged.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// "{message} (os error {code})" for an operating-system error, e.g.
// "Is a directory (os error 21)"; other errors give their message alone.
[[nodiscard]] std::string os_error_text(const std::error_code& error);

} // namespace velk::app
