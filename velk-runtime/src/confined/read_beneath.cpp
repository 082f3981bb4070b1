/*
 * Opens a file beneath a directory descriptor and lets the runtime's reader do the rest; only a
 * failed open takes the detour that looks for a clearer error.
 */
#include "confined/read_beneath.hpp"

#include "confined/open_beneath.hpp"
#include "velk/base/os/file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace velk::confined {

std::error_code named_open_error(int dir_fd, const std::filesystem::path& relative,
                                 std::error_code error) {
    if (error != std::errc::no_such_device_or_address)
        return error;
    struct stat info {};
    // O_PATH yields a descriptor without opening the object itself, so a socket that refused the
    // read open can still be examined by fstat.
    const auto object = open_beneath(dir_fd, relative, O_PATH);
    if (object && ::fstat(object->get(), &info) == 0 && S_ISSOCK(info.st_mode))
        return detail::not_regular_error(info.st_mode);
    return error;
}

std::expected<std::string, std::error_code>
read_beneath(int dir_fd, const std::filesystem::path& relative, std::uint64_t cap) {
    auto fd = open_beneath(dir_fd, relative, detail::kReadFlags);
    if (!fd)
        return std::unexpected(named_open_error(dir_fd, relative, fd.error()));
    return detail::read_open_file(fd->get(), cap);
}

} // namespace velk::confined
