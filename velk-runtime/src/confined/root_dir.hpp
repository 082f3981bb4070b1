#pragma once

// The root directory of a flow space, held open (FlowSpace::root_dir).

#include "velk/base/os/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>

namespace velk::detail {

class RootDir {
public:
    // Opens `root` (links followed) as a directory, O_PATH. Failures: the
    // system's error (ENOENT, ENOTDIR, ...; EINVAL for a NUL byte).
    [[nodiscard]] static std::expected<std::shared_ptr<const RootDir>, std::error_code>
    open(const std::filesystem::path& root);

    // The descriptor, valid while this object lives.
    [[nodiscard]] int fd() const noexcept { return fd_.get(); }
    // The path it was opened from, as written.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    RootDir(UniqueFd fd, std::filesystem::path path) noexcept
        : fd_(std::move(fd)), path_(std::move(path)) {}

private:
    UniqueFd fd_;
    std::filesystem::path path_;
};

} // namespace velk::detail
