/*
 * Reads a whole file into memory through one descriptor and, for text callers, hands the bytes on
 * only when they are valid UTF-8. Failures start as error codes and become message strings in the
 * text reader.
 */
#include "file_text.hpp"

#include "display_text.hpp"
#include "unique_fd.hpp"
#include "velk/core/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace velk::detail {

namespace {

std::error_code last_os_error() noexcept {
    return {errno, std::system_category()};
}

} // namespace

std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path) {
    // c_str() ends at the first NUL, so open would act on a shorter path than the one given.
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(last_os_error());

    std::string content;
    struct stat info {};
    // Only a hint against regrowth: if fstat fails or reports 0, the loop still reads until read
    // returns 0.
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        content.reserve(static_cast<std::size_t>(info.st_size));

    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // errno is captured before the locals are destroyed, and bytes already gathered are
            // dropped.
            return std::unexpected(last_os_error());
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes)
        return std::unexpected(os_error_text(bytes.error()));
    if (!is_valid_utf8(*bytes))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return std::move(*bytes);
}

} // namespace velk::detail
