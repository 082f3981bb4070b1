#pragma once

// Replacing a file whole, so that readers see either the old content or the
// new one and a failure never leaves half a file. Saved flows, the
// configuration, run traces, the manifest and the file_write connector all
// write through it.
//
// The new content is first written to a temporary file beside the target,
// named ".{name}.velk-tmp-{16 lowercase hex digits}": {name} is the target's
// name cut to its first 228 bytes (so the whole name fits a directory entry)
// and the digits are random. The writer holds the file under an exclusive
// flock from its creation until it is renamed into place or removed. A
// writer that is killed leaves that file behind. The first time a process
// writes into a directory (a directory is identified by its device, inode
// number and creation time, so one that is removed and made anew counts as
// new), it removes the regular files there whose names have exactly that
// form, that were last modified more than an hour ago and that no writer
// holds: it removes a file only while it holds the lock itself, so a live
// writer keeps its file however long it waits between its writes. Nothing
// else is ever removed (nor a file it cannot open for reading, nor any on a
// file system without locks), and a directory is looked through only once
// per process however many files are written into it. A directory that
// cannot be listed is left as it is.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace velk {

// Writes `bytes` to a new temporary file in the directory held by `dir_fd`,
// flushes it to the disk, renames it over `name` in the same directory and
// then flushes the directory.
//
// - `dir_fd` may be opened read-only or with O_PATH, or be AT_FDCWD; it is
//   neither closed nor moved.
// - `name` is one component of a path. "", ".", "..", a name containing '/'
//   or a NUL byte fail with std::errc::invalid_argument before anything is
//   touched.
// - The file is created when missing; an existing regular file keeps its
//   permission bits, a new one gets 0666 reduced by the process's umask.
// - A symbolic link at `name` is replaced by the file, not written through,
//   and the file gets the permissions of a new one.
// - Other failures are the system's error of the first step that failed:
//   for example EBADF or ENOTDIR when `dir_fd` holds no directory, EISDIR
//   when `name` is a directory, ENAMETOOLONG, ENOSPC, EACCES. The temporary
//   file is then removed and whatever stood at `name` is untouched.
//   A directory that cannot be flushed after the rename is not a failure:
//   the new content is in place by then.
[[nodiscard]] std::expected<void, std::error_code>
atomic_replace_at(int dir_fd, const std::string& name, std::string_view bytes);

// Opens the directory of `path` and writes its file name there with
// `atomic_replace_at`; its rules and failures apply. In addition:
//
// - A path that contains a NUL byte fails with std::errc::invalid_argument,
//   a path without a file name (ending in '/') with std::errc::is_a_directory,
//   a path whose file name is "." or ".." with std::errc::invalid_argument.
// - A directory that cannot be opened gives the system's error, for example
//   ENOENT when it is missing or ENOTDIR when a file stands in its place.
// - Callers that mean the target of a symbolic link at `path` resolve it
//   first.
[[nodiscard]] std::expected<void, std::error_code> atomic_replace(const std::filesystem::path& path,
                                                                  std::string_view bytes);

// atomic_replace for content that is written in parts while it is still
// being made (a long file whose last parts are known only at the end): the
// parts go into the temporary file as they come and their write-back to the
// disk starts at once, so that commit() finds little left to flush. Until
// commit() the target is untouched; a StagedReplace dropped uncommitted
// removes its temporary file. It holds its temporary file (see above) for as
// long as it lives, so another process's clean-up leaves the file alone
// however long no part is written.
class StagedReplace {
public:
    // Opens the directory of `path` and creates the temporary file there.
    // The path rules and failures of atomic_replace (before its write).
    [[nodiscard]] static std::expected<StagedReplace, std::error_code>
    begin(const std::filesystem::path& path);

    StagedReplace(StagedReplace&&) noexcept;
    StagedReplace& operator=(StagedReplace&&) noexcept;
    ~StagedReplace();

    // Writes `bytes` at `offset` of the new content (gaps read as zero
    // bytes). Failures: the system's error of the write, for example ENOSPC
    // or EFBIG; the bytes written before stay.
    [[nodiscard]] std::expected<void, std::error_code> write_at(std::uint64_t offset,
                                                                std::string_view bytes);

    // Reads back `length` bytes of the new content from `offset` (fewer
    // when the content ends before). Failures: the system's error of the
    // read, for example EIO.
    [[nodiscard]] std::expected<std::string, std::error_code> read_at(std::uint64_t offset,
                                                                      std::size_t length) const;

    // Flushes the content written so far to the disk (its data, as
    // fdatasync does), so that commit() has only the rest to wait for: a
    // long file flushed in steps while it is written keeps the final flush
    // short. May run on another thread than write_at's while that writes;
    // never at the same time as commit(), a move or the destructor.
    // Failures: the system's error of the flush, for example EIO; the file
    // stays as it was written.
    [[nodiscard]] std::expected<void, std::error_code> flush() const;

    // Flushes the new content to the disk, renames it over the target and
    // flushes the directory, with the permission rules of atomic_replace_at.
    // Failures: the system's error of the first step that failed; the
    // temporary file is then removed and the target untouched. Nothing can
    // be written or committed afterwards (EBADF).
    [[nodiscard]] std::expected<void, std::error_code> commit();

private:
    struct State;
    explicit StagedReplace(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

} // namespace velk
