/*
 * Opens files, reads them whole under a byte cap and can require the content to be UTF-8.
 * read_utf8_file chains read_file_bytes, which opens the path and hands the descriptor to
 * read_open_file, with as_utf8_text, which turns error codes into message strings. Refusals such
 * as a fifo or an oversized file travel as codes of a private error category, whose message()
 * builds the text from the number alone.
 */
#include "velk/base/os/file_text.hpp"

#include "velk/base/os/display_text.hpp"
#include "velk/base/text/text.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velk::detail {

namespace {

// Codes of file_kind_category(). A size refusal carries its cap: the code is
// kTooLargeBase plus the cap in MiB.
enum FileKindCode : int {
    kFifo = 1,
    kSocket,
    kCharacterDevice,
    kBlockDevice,
    kOtherKind,
    kTooLargeBase = 1000,
};

std::string size_text(std::uint64_t mib) {
    // Only whole GiB are shortened: 2048 gives "2 GiB", while 1536 stays "1536 MiB" rather than
    // being rounded.
    if (mib >= 1024 && mib % 1024 == 0)
        return fmt::format("{} GiB", mib / 1024);
    return fmt::format("{} MiB", mib);
}

class FileKindCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "velk.file_kind"; }

    std::string message(int code) const override {
        switch (code) {
        case kFifo:
            return "not a regular file (fifo)";
        case kSocket:
            return "not a regular file (socket)";
        case kCharacterDevice:
            return "not a regular file (character device)";
        case kBlockDevice:
            return "not a regular file (block device)";
        case kOtherKind:
            return "not a regular file";
        default:
            // The cap is recovered from the code itself: 1064 reads "file too large (over 64
            // MiB)".
            if (code > kTooLargeBase)
                return fmt::format("file too large (over {})",
                                   size_text(static_cast<std::uint64_t>(code - kTooLargeBase)));
            return "unknown file refusal";
        }
    }
};

std::error_code last_os_error() noexcept {
    // Reads errno, so it must run right after the failed call, before another call can overwrite
    // it.
    return {errno, std::system_category()};
}

} // namespace

const std::error_category& file_kind_category() noexcept {
    // Error categories compare by address, so all codes must refer to this one instance.
    static const FileKindCategory category;
    return category;
}

// An empty error code means a regular file, which lets callers test the result as a condition.
std::error_code not_regular_error(unsigned mode) noexcept {
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return std::make_error_code(std::errc::is_a_directory);
    int code = kOtherKind;
    if (S_ISFIFO(mode))
        code = kFifo;
    else if (S_ISSOCK(mode))
        code = kSocket;
    else if (S_ISCHR(mode))
        code = kCharacterDevice;
    else if (S_ISBLK(mode))
        code = kBlockDevice;
    return {code, file_kind_category()};
}

std::error_code too_large_error(std::uint64_t cap) noexcept {
    return {kTooLargeBase + static_cast<int>(cap / kMiB), file_kind_category()};
}

std::expected<UniqueFd, std::error_code> open_for_reading(const std::filesystem::path& path) {
    // c_str() ends at the first NUL for open(), so a path with an embedded one would name a
    // different, shorter file.
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    UniqueFd fd(::open(path.c_str(), kReadFlags));
    if (fd)
        return fd;
    // Saved before stat() below, which may change errno.
    const std::error_code error = last_os_error();
    struct stat info {};
    // Opening a socket fails with ENXIO, whose message hides the cause. stat() confirms the kind;
    // if it fails or finds something else, the first error is returned.
    if (error.value() == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        return std::unexpected(not_regular_error(info.st_mode));
    return std::unexpected(error);
}

// Borrows the descriptor: it stays open on return, and reading starts at its current offset.
std::expected<std::string, std::error_code> read_open_file(int fd, std::uint64_t cap) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::unexpected(last_os_error());
    // Checked on the descriptor, so the answer concerns the file being read even if the path now
    // names another.
    if (const std::error_code kind = not_regular_error(info.st_mode))
        return std::unexpected(kind);
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    if (size > cap)
        return std::unexpected(too_large_error(cap));

    std::string content;
    content.reserve(static_cast<std::size_t>(size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_os_error());
        }
        if (got == 0)
            return content;
        // The file may grow after fstat(), or report size 0 while holding data, so the cap is
        // applied again to the bytes received. Exactly cap bytes still pass.
        if (content.size() + static_cast<std::size_t>(got) > cap)
            return std::unexpected(too_large_error(cap));
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path,
                                                            std::uint64_t cap) {
    auto fd = open_for_reading(path);
    if (!fd)
        return std::unexpected(fd.error());
    return read_open_file(fd->get(), cap);
}

std::expected<std::string, std::string>
as_utf8_text(std::expected<std::string, std::error_code> bytes) {
    if (!bytes)
        return std::unexpected(os_error_text(bytes.error()));
    if (!is_valid_utf8(*bytes))
        return std::unexpected(std::string(invalid_utf8_text));
    return std::move(*bytes);
}

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path,
                                                       std::uint64_t cap) {
    return as_utf8_text(read_file_bytes(path, cap));
}

} // namespace velk::detail
