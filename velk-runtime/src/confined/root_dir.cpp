/*
 * Opens a root directory and hands it out as a shared, constant object that owns the descriptor.
 */
#include "confined/root_dir.hpp"

#include <fcntl.h>

#include <cerrno>

namespace velk::detail {

std::expected<std::shared_ptr<const RootDir>, std::error_code>
RootDir::open(const std::filesystem::path& root) {
    // c_str() would end at the NUL, opening a shorter path than the one stored.
    if (root.native().find('\0') != std::string::npos)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(std::error_code(errno, std::system_category()));
    return std::make_shared<const RootDir>(std::move(fd), root);
}

} // namespace velk::detail
