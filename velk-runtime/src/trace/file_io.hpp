#pragma once

// File work shared by the trace, manifest and lock code of the runs directory.

#include "velk/base/os/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velk::trace_detail {

using UniqueFd = detail::UniqueFd;

// The error of the last failed system call.
[[nodiscard]] std::error_code last_error() noexcept;

// The operating system's description of `error`.
[[nodiscard]] std::string describe(std::error_code error);

// The description placed in read messages for a file that is not UTF-8.
inline constexpr std::string_view invalid_utf8_text = "stream did not contain valid UTF-8";

// The whole content of the file at `path`, through the runtime's one reader
// (file_text.hpp): only a regular file of at most 1 GiB is read, so a FIFO
// or device in place of a trace or manifest fails at once ("not a regular
// file (fifo)", "file too large (over 1 GiB)"), as does a directory (EISDIR).
[[nodiscard]] std::expected<std::string, std::error_code>
read_whole_file(const std::filesystem::path& path);

// A name that stays inside the directory it is joined to: not empty, not "."
// or "..", without '/' and NUL.
[[nodiscard]] bool is_plain_file_name(std::string_view name) noexcept;

} // namespace velk::trace_detail
