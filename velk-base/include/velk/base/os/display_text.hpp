#pragma once

// How paths, foreign bytes and operating-system errors appear inside
// messages.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velk::detail {

// The bytes as UTF-8 text, each malformed sequence replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// A path as text for messages: its bytes through lossy_utf8.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// "{message} (os error {code})" for an operating-system error; other errors
// give their message alone.
[[nodiscard]] std::string os_error_text(const std::error_code& error);

} // namespace velk::detail
