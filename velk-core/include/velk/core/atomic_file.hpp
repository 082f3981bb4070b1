#pragma once

// Replacing a file whole, so that readers see either the old content or the
// new one and a failure never leaves half a file. Saved flows, the
// configuration, run traces, the manifest and the file_write connector all
// write through it.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace velk {

// Writes `bytes` to a new temporary file in the directory of `path`, flushes
// it to the disk, renames it over `path` and then flushes the directory.
//
// - The file is created when missing; an existing file keeps its permission
//   bits, a new one gets 0666 reduced by the process's umask.
// - A symbolic link at `path` is replaced by the file, not written through;
//   callers that mean the link's target resolve it first.
// - On failure the error of the first step that failed is returned, the
//   temporary file is removed and whatever stood at `path` is untouched.
//   A directory that cannot be flushed after the rename is not a failure:
//   the new content is in place by then.
[[nodiscard]] std::expected<void, std::error_code> atomic_replace(const std::filesystem::path& path,
                                                                  std::string_view bytes);

} // namespace velk
