/*
 * Finds the home directory: a non-empty HOME wins, otherwise the password database is asked for
 * the real user ID. The result is empty when neither names a directory.
 */
#include "velk/base/os/home_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace velk {

namespace {

std::optional<std::filesystem::path> password_database_home() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when it knows no limit. Either size is only a first guess, doubled below
    // on ERANGE until the buffer reaches 1 MiB.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
            return std::nullopt;
        // pw_dir points into buffer, so the path takes its own copy before the buffer is freed.
        return std::filesystem::path(found->pw_dir);
    }
}

} // namespace

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home);
    return password_database_home();
}

} // namespace velk
