#pragma once

// Reading whole files: as bytes, or as UTF-8 text.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace velk::detail {

// The whole content of the file (links followed).
[[nodiscard]] std::expected<std::string, std::error_code>
read_file_bytes(const std::filesystem::path& path);

// The whole content as UTF-8 text, or the description of what failed: the
// operating system's error text, or "stream did not contain valid UTF-8".
[[nodiscard]] std::expected<std::string, std::string>
read_utf8_file(const std::filesystem::path& path);

} // namespace velk::detail
