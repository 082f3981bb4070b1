#include "confined/open_beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <vector>

namespace velk::confined {

namespace {

using detail::UniqueFd;
using Opened = std::expected<UniqueFd, std::error_code>;

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;
// openat2 asks for a retry when a rename may have raced with a ".." step.
constexpr int kRaceRetries = 3;

std::atomic<Walk> g_walk{Walk::Kernel};

std::unexpected<std::error_code> fail(int code) {
    return std::unexpected(std::error_code(code, std::system_category()));
}

Opened kernel_open(int dir_fd, const char* path, int flags) {
    open_how how{};
    how.flags = static_cast<__u64>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
        if (fd >= 0)
            return UniqueFd(static_cast<int>(fd));
        const int code = errno;
        if (code == EINTR || (code == EAGAIN && attempt < kRaceRetries))
            continue;
        return fail(code);
    }
}

// The text of the link `name` in `dir_fd` ("" for the link `dir_fd` itself,
// opened with O_PATH | O_NOFOLLOW).
std::expected<std::string, std::error_code> link_text(int dir_fd, const char* name) {
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(dir_fd, name, text.data(), text.size());
    if (length < 0)
        return fail(errno);
    if (static_cast<std::size_t>(length) >= text.size())
        return fail(ENAMETOOLONG);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Puts the steps of a link's text before the steps still to walk. An
// absolute text leads out of the start directory; an empty one names
// nothing.
std::expected<void, std::error_code> splice_link(std::deque<std::string>& pending,
                                                 const std::string& text) {
    if (text.empty())
        return fail(ENOENT);
    if (text.front() == '/')
        return fail(EXDEV);
    std::vector<std::string> steps;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find('/', begin), text.size());
        if (end > begin)
            steps.emplace_back(text, begin, end - begin);
        begin = end + 1;
    }
    pending.insert(pending.begin(), steps.begin(), steps.end());
    return {};
}

// The walk without openat2: each directory on the way is held open, so a
// ".." step returns to the directory the walk came through rather than to
// whatever is the parent by then.
Opened walk_open(int dir_fd, const std::filesystem::path& relative, int flags) {
    if (relative.has_root_path())
        return fail(EXDEV);
    std::deque<std::string> pending;
    for (const std::filesystem::path& part : relative) {
        if (!part.empty() && part != ".")
            pending.push_back(part.native());
    }

    std::vector<UniqueFd> below; // directories beneath dir_fd, deepest last
    auto current = [&] { return below.empty() ? dir_fd : below.back().get(); };
    int links = 0;
    auto follow = [&](const std::expected<std::string, std::error_code>& text)
        -> std::expected<void, std::error_code> {
        if (!text)
            return std::unexpected(text.error());
        if (++links > kMaxLinks)
            return fail(ELOOP);
        return splice_link(pending, *text);
    };

    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            if (below.empty())
                return fail(EXDEV);
            below.pop_back();
            continue;
        }

        if (!pending.empty()) {
            UniqueFd step(::openat(current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!step)
                return fail(errno);
            struct stat info {};
            if (::fstat(step.get(), &info) != 0)
                return fail(errno);
            if (S_ISLNK(info.st_mode)) {
                if (auto spliced = follow(link_text(step.get(), "")); !spliced)
                    return std::unexpected(spliced.error());
                continue;
            }
            if (!S_ISDIR(info.st_mode))
                return fail(ENOTDIR);
            below.push_back(std::move(step));
            continue;
        }

        UniqueFd file(::openat(current(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        if (file) {
            struct stat info {};
            if ((flags & O_PATH) == 0)
                return file;
            if (::fstat(file.get(), &info) != 0)
                return fail(errno);
            if (!S_ISLNK(info.st_mode))
                return file;
            // O_PATH | O_NOFOLLOW opened the link itself.
            if (auto spliced = follow(link_text(file.get(), "")); !spliced)
                return std::unexpected(spliced.error());
            continue;
        }
        const int code = errno;
        // A final link refuses O_NOFOLLOW with ELOOP (ENOTDIR with
        // O_DIRECTORY); anything that reads as no link keeps that error.
        if (code != ELOOP && code != ENOTDIR)
            return fail(code);
        auto text = link_text(current(), name.c_str());
        if (!text)
            return fail(text.error() == std::errc::invalid_argument ? code : text.error().value());
        if (auto spliced = follow(text); !spliced)
            return std::unexpected(spliced.error());
    }
    // The path ended on a directory of the walk (or was empty).
    UniqueFd self(::openat(current(), ".", flags | O_CLOEXEC));
    if (!self)
        return fail(errno);
    return self;
}

} // namespace

Opened open_beneath(int dir_fd, const std::filesystem::path& relative, int flags) {
    if (relative.native().find('\0') != std::string::npos)
        return fail(EINVAL);
    if (g_walk.load(std::memory_order_relaxed) == Walk::Kernel) {
        const char* path = relative.empty() ? "." : relative.c_str();
        Opened opened = kernel_open(dir_fd, path, flags);
        if (opened || opened.error().value() != ENOSYS)
            return opened;
        g_walk.store(Walk::Components, std::memory_order_relaxed);
    }
    return walk_open(dir_fd, relative, flags);
}

bool leads_outside(const std::error_code& error) noexcept {
    return error.category() == std::system_category() &&
           (error.value() == EXDEV || error.value() == ELOOP);
}

Walk current_walk() noexcept {
    return g_walk.load(std::memory_order_relaxed);
}

void set_walk(Walk walk) noexcept {
    g_walk.store(walk, std::memory_order_relaxed);
}

} // namespace velk::confined
