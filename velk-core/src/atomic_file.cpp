#include "velk/core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

namespace velk {

namespace {

std::error_code last_os_error() noexcept {
    return {errno, std::system_category()};
}

// Closes the descriptor it owns.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }

    // Closes now and reports what close said (a late write error shows here).
    std::error_code close() noexcept {
        const int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0)
            return last_os_error();
        return {};
    }

private:
    int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TemporaryName {
public:
    explicit TemporaryName(std::string name) : name_(std::move(name)) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        if (!name_.empty())
            ::unlink(name_.c_str());
    }

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    void release() noexcept { name_.clear(); }

private:
    std::string name_;
};

std::filesystem::path directory_of(const std::filesystem::path& path) {
    std::filesystem::path dir = path.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

// ".<name>.<pid>.<n>.tmp" beside the target: hidden, distinct for every
// writer of this process, and for writers of other processes by the pid. A
// leftover of an earlier process with the same pid is stepped over. Long
// names are shortened so that the temporary name still fits a directory
// entry.
std::string temporary_name(const std::filesystem::path& path) {
    constexpr std::size_t max_name_part = 200;
    static std::atomic<unsigned long long> counter{0};
    const unsigned long long n = counter.fetch_add(1, std::memory_order_relaxed);
    std::string name = ".";
    name += std::string_view(path.filename().native()).substr(0, max_name_part);
    name += '.';
    name += std::to_string(::getpid());
    name += '.';
    name += std::to_string(n);
    name += ".tmp";
    return (directory_of(path) / name).native();
}

// Creates the temporary file; -1 with errno set on failure.
int create_temporary(const std::filesystem::path& path, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporary_name(path);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

std::error_code write_all(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return last_os_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

void sync_directory(const std::filesystem::path& dir) noexcept {
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        (void)::fsync(fd.get());
}

} // namespace

std::expected<void, std::error_code> atomic_replace(const std::filesystem::path& path,
                                                    std::string_view bytes) {
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (path.filename().empty())
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));

    struct stat existing {};
    const bool keep_mode = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    std::string name;
    FileDescriptor fd(create_temporary(path, name));
    if (!fd.valid())
        return std::unexpected(last_os_error());
    TemporaryName temporary(std::move(name));

    if (keep_mode && ::fchmod(fd.get(), existing.st_mode & 07777) != 0)
        return std::unexpected(last_os_error());
    if (std::error_code ec = write_all(fd.get(), bytes))
        return std::unexpected(ec);
    if (::fsync(fd.get()) != 0)
        return std::unexpected(last_os_error());
    if (std::error_code ec = fd.close())
        return std::unexpected(ec);
    if (::rename(temporary.name().c_str(), path.c_str()) != 0)
        return std::unexpected(last_os_error());
    temporary.release();

    sync_directory(directory_of(path));
    return {};
}

} // namespace velk
