#pragma once

// Opening a path beneath a directory held open, so that the open itself
// cannot leave that directory: no ".." step, link or absolute path leads out
// of it, however the tree changes while the path is walked. Checking a path
// string first and opening it later is not enough, since a link swapped in
// between is followed by the open.
//
// The kernel does the walk where it can (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_MAGICLINKS). Where it lacks openat2 (ENOSYS), the path is walked
// one component at a time with openat(O_NOFOLLOW): ".." steps go back to the
// directory the walk came from, never above the start, and a link is followed
// only by reading its text and walking that in its place, so a link whose
// text is absolute is refused, as the kernel refuses it.

#include "velk/base/os/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <system_error>

namespace velk::confined {

// Opens `relative` beneath the directory `dir_fd` with the open flags
// `flags` (O_CLOEXEC is always added; O_CREAT and O_TMPFILE are not
// supported). The empty path and "." open the directory itself. Links are
// followed, also a final one, as long as they stay beneath `dir_fd`.
//
// Failures (errno values in the system category):
//   EXDEV   the path is absolute, or a ".." step or a link would lead out of
//           the directory (an absolute link text always does)
//   ELOOP   more than 40 links, or a procfs link to an open object
//   EAGAIN  the kernel could not rule out that a ".." step raced with a
//           rename (the open is tried three more times first)
//   EINVAL  the path holds a NUL byte
//   others  those of the open itself: ENOENT, ENOTDIR, EISDIR, ENXIO, ...
[[nodiscard]] std::expected<detail::UniqueFd, std::error_code>
open_beneath(int dir_fd, const std::filesystem::path& relative, int flags);

// Whether an open_beneath failure means the path leads out of the directory
// (EXDEV, ELOOP).
[[nodiscard]] bool leads_outside(const std::error_code& error) noexcept;

// How open_beneath walks a path.
enum class Walk : unsigned char {
    Kernel,     // openat2; switches itself to Components once it meets ENOSYS
    Components, // the component-by-component walk
};

// The walk in use, for all threads of the process.
[[nodiscard]] Walk current_walk() noexcept;

// Sets the walk for all threads (tests compare the two; the program never
// calls it).
void set_walk(Walk walk) noexcept;

} // namespace velk::confined
