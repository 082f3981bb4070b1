#pragma once

// Reading whole files: as bytes, or as UTF-8 text. The one reader of every
// file taken in whole (in the runtime: files read by flows, reference lists,
// the space settings, audio, model files, vector indexes, traces and
// manifests); each caller names the largest size it takes.
//
// Only regular files are read. Everything is opened with kReadFlags, so that
// a FIFO in place of a file opens without waiting for a writer and a
// terminal never becomes the controlling one; what the descriptor holds is
// checked with fstat before a byte is read:
//   a directory                  EISDIR ("Is a directory (os error 21)")
//   a FIFO, socket or device     a file_kind_category() error:
//                                "not a regular file (fifo)", "... (socket)",
//                                "... (character device)", "... (block device)"
//   more bytes than the cap      "file too large (over 256 MiB)" with the cap
// Other failures are the system's errors of open, fstat and read.

#include "velk/base/os/unique_fd.hpp"

#include <fcntl.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace velk::detail {

inline constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The category of the refusals above; its errors print their message alone.
[[nodiscard]] const std::error_category& file_kind_category() noexcept;

// The error for a file of type `mode` (st_mode) that is not a regular file,
// or none when it is one.
[[nodiscard]] std::error_code not_regular_error(unsigned mode) noexcept;

// The error for a file larger than `cap` (a whole number of MiB).
[[nodiscard]] std::error_code too_large_error(std::uint64_t cap) noexcept;

// Opens `path` (links followed) with kReadFlags. A socket, which open()
// refuses with ENXIO, is reported as "not a regular file (socket)".
[[nodiscard]] std::expected<UniqueFd, std::error_code>
open_for_reading(const std::filesystem::path& path);

// The whole content of the open file `fd`, read from its current offset:
// fstat must show a regular file of at most `cap` bytes, and reading stops
// with the size error when the file grows beyond `cap` meanwhile.
[[nodiscard]] std::expected<std::string, std::error_code> read_open_file(int fd, std::uint64_t cap);

// open_for_reading and read_open_file.
[[nodiscard]] std::expected<std::string, std::error_code>
read_file_bytes(const std::filesystem::path& path, std::uint64_t cap);

// The description placed in read messages for bytes that are not UTF-8.
inline constexpr const char* invalid_utf8_text = "stream did not contain valid UTF-8";

// The bytes as UTF-8 text, or the description of what failed: the
// operating system's error text (os_error_text) or invalid_utf8_text.
[[nodiscard]] std::expected<std::string, std::string>
as_utf8_text(std::expected<std::string, std::error_code> bytes);

// read_file_bytes as UTF-8 text (as_utf8_text).
[[nodiscard]] std::expected<std::string, std::string>
read_utf8_file(const std::filesystem::path& path, std::uint64_t cap);

} // namespace velk::detail
