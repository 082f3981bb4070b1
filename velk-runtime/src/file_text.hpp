#pragma once

// Reading whole files: as bytes, or as UTF-8 text. The one reader of every
// file the runtime takes in whole (files read by flows, reference lists, the
// space settings, audio, model files, vector indexes, traces and manifests).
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

#include "unique_fd.hpp"

#include <fcntl.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace velk::detail {

inline constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The largest file each kind of reader takes in, in whole MiB. Each is the
// size a user could plausibly need, far beyond the usual one, so that only a
// runaway or hostile file is refused.
namespace read_cap {
inline constexpr std::uint64_t flow_text = 256 * kMiB;      // file_read
inline constexpr std::uint64_t reference_list = 64 * kMiB;  // registry/NAME.json
inline constexpr std::uint64_t space_settings = 1 * kMiB;   // NAME.velkspace
inline constexpr std::uint64_t audio = 1024 * kMiB;         // whisper's upload
// The ONNX network: one protobuf file, which cannot exceed 2 GiB (the
// multilingual-e5-small network is about 470 MB).
inline constexpr std::uint64_t model_network = 2048 * kMiB;
// The tokenizer and configuration files of the model (tokenizer.json of the
// multilingual model is about 17 MB).
inline constexpr std::uint64_t model_json = 256 * kMiB;
// A USearch index is loaded whole into memory on every query.
inline constexpr std::uint64_t vector_index = 16384 * kMiB;
// Trace files and manifest.json of a runs directory.
inline constexpr std::uint64_t runs_file = 1024 * kMiB;
} // namespace read_cap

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
[[nodiscard]] std::expected<std::string, std::error_code> read_open_file(int fd,
                                                                         std::uint64_t cap);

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
