#include "velk/base/os/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace velk {

namespace {

constexpr std::string_view temporary_marker = ".velk-tmp-";
constexpr std::size_t random_digits = 16;
// 255 (the longest directory entry) less the leading dot, the marker and the
// random digits.
constexpr std::size_t max_embedded_name = 255 - 1 - temporary_marker.size() - random_digits;
constexpr std::time_t stale_after_seconds = 60 * 60;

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
    int release() noexcept { return std::exchange(fd_, -1); }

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
    TemporaryName(int dir_fd, std::string name) : dir_fd_(dir_fd), name_(std::move(name)) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        if (!name_.empty())
            ::unlinkat(dir_fd_, name_.c_str(), 0);
    }

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    void release() noexcept { name_.clear(); }

private:
    int dir_fd_;
    std::string name_;
};

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

bool is_hex_digit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Exactly the names `temporary_name` makes: a dot, at least one character,
// the marker and the random digits. Anything else is a user's file.
bool is_temporary_name(std::string_view name) noexcept {
    constexpr std::size_t tail = temporary_marker.size() + random_digits;
    if (name.size() < 1 + 1 + tail || name.front() != '.')
        return false;
    const std::string_view end = name.substr(name.size() - tail);
    if (!end.starts_with(temporary_marker))
        return false;
    for (char c : end.substr(temporary_marker.size())) {
        if (!is_hex_digit(c))
            return false;
    }
    return true;
}

std::uint64_t random_bits() noexcept {
    std::uint64_t bits = 0;
    for (;;) {
        const ssize_t got = ::getrandom(&bits, sizeof bits, 0);
        if (got == static_cast<ssize_t>(sizeof bits))
            return bits;
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    // No kernel randomness: a name unique within this process that differs
    // between processes still works, since creation refuses existing names.
    static std::atomic<std::uint64_t> counter{0};
    bits = (static_cast<std::uint64_t>(::getpid()) << 40) ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           counter.fetch_add(0x9e3779b97f4a7c15ULL, std::memory_order_relaxed);
    return bits;
}

std::string temporary_name(std::string_view name) {
    constexpr char digits[] = "0123456789abcdef";
    std::string temporary = ".";
    temporary += name.substr(0, max_embedded_name);
    temporary += temporary_marker;
    std::uint64_t bits = random_bits();
    for (std::size_t i = 0; i < random_digits; ++i, bits >>= 4)
        temporary += digits[bits & 0xf];
    return temporary;
}

// Takes the exclusive lock that marks a temporary file as being written:
// the sweep of stale temporaries leaves alone every file it cannot lock.
// Waits, since only a sweep that is looking at the file can hold it, and only
// for a moment. False when the file system keeps no locks; the file is then
// safe from the sweep anyway, which removes only files it has locked.
bool hold_lock(int fd) noexcept {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Creates the temporary file, open for reading too (a staged replacement
// reads back what it wrote), and locks it before anything else happens to
// it; -1 with errno set on failure.
int create_temporary(int dir_fd, std::string_view target, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporary_name(target);
        const int fd = ::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            (void)hold_lock(fd);
            return fd;
        }
        if (errno != EEXIST)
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

// A descriptor that can list or flush the directory: O_PATH descriptors
// and AT_FDCWD can do neither, so they are reopened.
int open_readable_directory(int dir_fd) noexcept {
    return ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void sync_directory(int dir_fd) noexcept {
    if (dir_fd >= 0 && ::fsync(dir_fd) == 0)
        return;
    FileDescriptor fd(open_readable_directory(dir_fd));
    if (fd.valid())
        (void)::fsync(fd.get());
}

// Device, inode number and creation time: the inode number of a removed
// directory is soon given to a new one, which must be looked through anew.
using DirectoryKey =
    std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::int64_t, std::uint32_t>;

// True the first time this process asks about the directory.
bool first_visit(int dir_fd) {
    struct statx st {};
    if (::statx(dir_fd, ".", AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &st) != 0)
        return false;
    const bool has_birth = (st.stx_mask & STATX_BTIME) != 0;
    const DirectoryKey key{st.stx_dev_major, st.stx_dev_minor, st.stx_ino,
                           has_birth ? st.stx_btime.tv_sec : 0,
                           has_birth ? st.stx_btime.tv_nsec : 0};

    struct Visited {
        std::mutex mutex;
        std::set<DirectoryKey> keys;
    };
    // Never destroyed, so writers on threads that outlive main still find it.
    static Visited* const visited = new Visited;
    const std::lock_guard lock(visited->mutex);
    return visited->keys.insert(key).second;
}

// Removes the temporary file `name` if it is a regular file that nobody
// holds and that was last modified before `cutoff`. The lock is taken before
// the age is read and kept until the name is gone, so a writer cannot take
// the file back in between; a file with no links left was removed by another
// sweep meanwhile.
void remove_if_abandoned(int list_fd, const char* name, std::time_t cutoff) noexcept {
    // O_NONBLOCK: a FIFO under such a name must not stall the writer here.
    const FileDescriptor fd(
        ::openat(list_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    if (::fstat(fd.get(), &opened) != 0 || opened.st_nlink == 0 || opened.st_mtim.tv_sec >= cutoff)
        return;
    struct stat named {};
    if (::fstatat(list_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return;
    (void)::unlinkat(list_fd, name, 0);
}

// Removes the temporary files that killed writers left here. A live writer
// holds its temporary file locked from its creation until it is renamed into
// place or removed, however long the writer waits between its writes; only
// files nobody holds and that have been quiet for an hour are removed.
void remove_stale_temporaries(int dir_fd) noexcept {
    FileDescriptor fd(open_readable_directory(dir_fd));
    if (!fd.valid())
        return;
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
    if (!dir)
        return;
    fd.release();
    const int list_fd = ::dirfd(dir.get());
    const std::time_t cutoff = std::time(nullptr) - stale_after_seconds;

    while (const dirent* entry = ::readdir(dir.get())) {
        if (!is_temporary_name(entry->d_name))
            continue;
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        // Looking at the age first spares the opening of every young file.
        struct stat st {};
        if (::fstatat(list_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode) && st.st_mtim.tv_sec < cutoff)
            remove_if_abandoned(list_fd, entry->d_name, cutoff);
    }
}

bool is_single_component(const std::string& name) noexcept {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

} // namespace

std::expected<void, std::error_code> atomic_replace_at(int dir_fd, const std::string& name,
                                                       std::string_view bytes) {
    if (!is_single_component(name))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));

    try {
        if (first_visit(dir_fd))
            remove_stale_temporaries(dir_fd);
    } catch (const std::exception&) {
        // Without memory for the bookkeeping the write itself still works.
    }

    struct stat existing {};
    const bool keep_mode = ::fstatat(dir_fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISREG(existing.st_mode);

    std::string temporary_path;
    FileDescriptor fd(create_temporary(dir_fd, name, temporary_path));
    if (!fd.valid())
        return std::unexpected(last_os_error());
    TemporaryName temporary(dir_fd, std::move(temporary_path));

    if (keep_mode && ::fchmod(fd.get(), existing.st_mode & 07777) != 0)
        return std::unexpected(last_os_error());
    if (std::error_code ec = write_all(fd.get(), bytes))
        return std::unexpected(ec);
    if (::fsync(fd.get()) != 0)
        return std::unexpected(last_os_error());
    if (std::error_code ec = fd.close())
        return std::unexpected(ec);
    if (::renameat(dir_fd, temporary.name().c_str(), dir_fd, name.c_str()) != 0)
        return std::unexpected(last_os_error());
    temporary.release();

    sync_directory(dir_fd);
    return {};
}

namespace {

// The directory of `path`, opened, after the path checks of atomic_replace.
std::expected<int, std::error_code> open_parent_directory(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (path.filename().empty())
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));

    std::filesystem::path dir = path.parent_path();
    if (dir.empty())
        dir = ".";
    // Read access is only needed to list and flush the directory, which may
    // be skipped; writing into it needs none.
    int opened = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0 && errno == EACCES)
        opened = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return std::unexpected(last_os_error());
    return opened;
}

} // namespace

std::expected<void, std::error_code> atomic_replace(const std::filesystem::path& path,
                                                    std::string_view bytes) {
    auto opened = open_parent_directory(path);
    if (!opened)
        return std::unexpected(opened.error());
    const FileDescriptor dir_fd(*opened);
    return atomic_replace_at(dir_fd.get(), path.filename().native(), bytes);
}

// Declared in this order so that the temporary name is removed while the
// directory is still open.
struct StagedReplace::State {
    State(int dir, std::string target_name, int file, std::string temporary_name)
        : dir_fd(dir), target(std::move(target_name)), fd(file),
          temporary(dir, std::move(temporary_name)) {}

    FileDescriptor dir_fd;
    std::string target;
    FileDescriptor fd;
    TemporaryName temporary;
};

StagedReplace::StagedReplace(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
StagedReplace::StagedReplace(StagedReplace&&) noexcept = default;
StagedReplace& StagedReplace::operator=(StagedReplace&&) noexcept = default;
StagedReplace::~StagedReplace() = default;

std::expected<StagedReplace, std::error_code>
StagedReplace::begin(const std::filesystem::path& path) {
    auto opened = open_parent_directory(path);
    if (!opened)
        return std::unexpected(opened.error());
    FileDescriptor dir_fd(*opened);
    std::string name = path.filename().native();
    if (name == "." || name == "..")
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    try {
        if (first_visit(dir_fd.get()))
            remove_stale_temporaries(dir_fd.get());
    } catch (const std::exception&) {
        // Without memory for the bookkeeping the write itself still works.
    }
    std::string temporary_path;
    FileDescriptor fd(create_temporary(dir_fd.get(), name, temporary_path));
    if (!fd.valid())
        return std::unexpected(last_os_error());
    TemporaryName cleanup(dir_fd.get(), std::move(temporary_path));
    auto state =
        std::make_unique<State>(dir_fd.release(), std::move(name), fd.release(), cleanup.name());
    cleanup.release();
    return StagedReplace(std::move(state));
}

std::expected<void, std::error_code> StagedReplace::write_at(std::uint64_t offset,
                                                             std::string_view bytes) {
    if (!state_ || !state_->fd.valid())
        return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    const int fd = state_->fd.get();
    const std::uint64_t start = offset;
    while (!bytes.empty()) {
        const ssize_t written =
            ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_os_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    // Only a hint: the final fsync flushes whatever this did not start.
    (void)::sync_file_range(fd, static_cast<off_t>(start), static_cast<off_t>(offset - start),
                            SYNC_FILE_RANGE_WRITE);
    return {};
}

std::expected<std::string, std::error_code> StagedReplace::read_at(std::uint64_t offset,
                                                                   std::size_t length) const {
    if (!state_ || !state_->fd.valid())
        return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t read = ::pread(state_->fd.get(), bytes.data() + got, length - got,
                                     static_cast<off_t>(offset + got));
        if (read < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_os_error());
        }
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    bytes.resize(got);
    return bytes;
}

std::expected<void, std::error_code> StagedReplace::flush() const {
    if (!state_ || !state_->fd.valid())
        return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    if (::fdatasync(state_->fd.get()) != 0)
        return std::unexpected(last_os_error());
    return {};
}

std::expected<void, std::error_code> StagedReplace::commit() {
    if (!state_ || !state_->fd.valid())
        return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    // Whatever happens below, the state goes: a failed commit removes the
    // temporary file, a successful one leaves nothing to remove.
    const std::unique_ptr<State> state = std::move(state_);
    const int dir_fd = state->dir_fd.get();
    struct stat existing {};
    const bool keep_mode =
        ::fstatat(dir_fd, state->target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(existing.st_mode);
    if (keep_mode && ::fchmod(state->fd.get(), existing.st_mode & 07777) != 0)
        return std::unexpected(last_os_error());
    if (::fsync(state->fd.get()) != 0)
        return std::unexpected(last_os_error());
    // The lock goes with the last descriptor of the file: a second one keeps
    // the file held between the close, which reports late write errors, and
    // the rename, so that a sweep cannot take a file last written long ago.
    // Without a spare descriptor the file is unheld only for that moment.
    const FileDescriptor held_until_renamed(::fcntl(state->fd.get(), F_DUPFD_CLOEXEC, 0));
    if (std::error_code ec = state->fd.close())
        return std::unexpected(ec);
    if (::renameat(dir_fd, state->temporary.name().c_str(), dir_fd, state->target.c_str()) != 0)
        return std::unexpected(last_os_error());
    state->temporary.release();
    sync_directory(dir_fd);
    return {};
}

} // namespace velk
