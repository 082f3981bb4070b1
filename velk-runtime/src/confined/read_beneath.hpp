#pragma once

// Reading a whole file beneath a directory held open: the confined open
// (open_beneath.hpp) combined with the runtime's one reader (file_text.hpp),
// for files that must neither lead out of their directory nor hold a reader
// up (the trace files and the manifest of a runs directory).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace velk::confined {

// The error of an open_beneath(dir_fd, relative, ...) that failed with
// `error`: a socket, which open() refuses as a missing device (ENXIO), is
// named "not a regular file (socket)"; every other error stays as it is.
[[nodiscard]] std::error_code named_open_error(int dir_fd, const std::filesystem::path& relative,
                                               std::error_code error);

// The whole content of `relative` beneath `dir_fd`, opened with kReadFlags
// (a FIFO opens without waiting) and read with read_open_file and `cap`.
// Failures: open_beneath's (EXDEV or ELOOP when the path or a link on it
// leads out, leads_outside()), named_open_error's socket, and
// read_open_file's ("not a regular file (fifo)", "file too large (over
// ...)", EISDIR, the system's read errors).
[[nodiscard]] std::expected<std::string, std::error_code>
read_beneath(int dir_fd, const std::filesystem::path& relative, std::uint64_t cap);

} // namespace velk::confined
