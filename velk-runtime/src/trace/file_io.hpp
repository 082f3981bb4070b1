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

// Why a file of a runs directory could not be read.
struct RunsFileFailure {
    // The system's error, or the reader's refusal (file_text.hpp); EXDEV when
    // the file leads out of the runs directory.
    std::error_code error;
    // The description for messages: os_error_text(error), or for EXDEV the
    // path guard's outside message, "Pfad liegt außerhalb des
    // Flow-Verzeichnisses: {} (erlaubt: {})" with where the name leads and
    // the runs directory.
    std::string text;
};

// The whole content of the file `name` (one plain name) in `runs_dir`,
// opened beneath the runs directory (a link that leads out of it is refused,
// the directory itself may be reached through links) and read through the
// runtime's one reader with runs_file_cap() (trace.hpp): only a regular file
// is read, so a FIFO or device in place of a trace or manifest fails at once
// ("not a regular file (fifo)", "file too large (over 1 GiB)"), as does a
// directory (EISDIR). A missing runs directory is ENOENT, as a missing file.
[[nodiscard]] std::expected<std::string, RunsFileFailure>
read_runs_file(const std::filesystem::path& runs_dir, std::string_view name);

// A name that stays inside the directory it is joined to: not empty, not "."
// or "..", without '/' and NUL.
[[nodiscard]] bool is_plain_file_name(std::string_view name) noexcept;

} // namespace velk::trace_detail
