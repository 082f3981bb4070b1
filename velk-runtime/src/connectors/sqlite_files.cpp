#include "sqlite_files.hpp"

#include "confined/open_beneath.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <string_view>

namespace velk::detail {

namespace {

// The unix VFS's calls as it declares them.
using OpenCall = int (*)(const char*, int, int);
using AccessCall = int (*)(const char*, int);
using StatCall = int (*)(const char*, struct stat*);
using UnlinkCall = int (*)(const char*);

struct SystemCalls {
    OpenCall open = nullptr;
    AccessCall access = nullptr;
    StatCall stat = nullptr;
    UnlinkCall unlink = nullptr;
};

// The calls the unix VFS had before this module's took their place.
SystemCalls g_system;
bool g_installed = false;

// The confinement in force on this thread, if any.
thread_local DatabaseFiles* t_current = nullptr;

// What SQLite puts after the database's name for the files beside it.
constexpr std::array<std::string_view, 4> kSuffixes = {"", "-journal", "-wal", "-shm"};

// Devices SQLite opens by name: its source of randomness, and what it puts
// on a standard descriptor (0 to 2) it would otherwise have taken for a file.
constexpr std::array<std::string_view, 2> kDevices = {"/dev/urandom", "/dev/null"};

int fail_with(int code) {
    errno = code;
    return -1;
}

// `name` in the folder, opened as SQLite asks. A file that is missing is
// created without following a link in its place; one that exists is opened
// following links only while they stay in the folder.
int open_in(int dir, const std::string& name, int flags, int mode) {
    if (name.empty())
        return ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if ((flags & O_CREAT) != 0) {
        const int fd =
            ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0 || errno != ELOOP || (flags & O_EXCL) != 0)
            return fd;
    }
    auto opened = confined::open_beneath(dir, name, flags & ~(O_CREAT | O_EXCL));
    if (!opened)
        return fail_with(opened.error().value());
    return opened->release();
}

// `name` in the folder opened as an object only, for looking at it.
int object_in(int dir, const std::string& name) {
    if (name.empty())
        return ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    auto opened = confined::open_beneath(dir, name, O_PATH);
    if (!opened)
        return fail_with(opened.error().value());
    return opened->release();
}

// The confinement on this thread when `path` names one of its files (its
// name in the folder put into `name`), else null.
const DatabaseFiles* confining(const char* path, std::string& name) {
    const DatabaseFiles* files = t_current;
    return files != nullptr && files->name_in_folder(path, name) ? files : nullptr;
}

int confined_open(const char* path, int flags, int mode) {
    const DatabaseFiles* files = t_current;
    std::string name;
    if (files == nullptr)
        return g_system.open(path, flags, mode);
    if (files->name_in_folder(path, name))
        return open_in(files->dir(), name, flags, mode);
    // A temporary file under a fresh name cannot be an existing file, and
    // is removed by SQLite as soon as it is open.
    const bool fresh = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
    const bool device =
        (flags & O_CREAT) == 0 && std::ranges::find(kDevices, path) != kDevices.end();
    if (fresh || device)
        return g_system.open(path, flags, mode);
    return fail_with(EACCES);
}

int confined_access(const char* path, int mode) {
    std::string name;
    const DatabaseFiles* files = confining(path, name);
    if (files == nullptr)
        return g_system.access(path, mode);
    const UniqueFd object(object_in(files->dir(), name));
    if (!object)
        return -1;
    if (mode == F_OK)
        return 0;
    return ::faccessat(files->dir(), name.empty() ? "." : name.c_str(), mode, 0);
}

int confined_stat(const char* path, struct stat* info) {
    std::string name;
    const DatabaseFiles* files = confining(path, name);
    if (files == nullptr)
        return g_system.stat(path, info);
    const UniqueFd object(object_in(files->dir(), name));
    if (!object)
        return -1;
    return ::fstat(object.get(), info);
}

int confined_unlink(const char* path) {
    std::string name;
    const DatabaseFiles* files = confining(path, name);
    if (files == nullptr)
        return g_system.unlink(path);
    if (name.empty())
        return fail_with(EISDIR);
    return ::unlinkat(files->dir(), name.c_str(), 0);
}

// Takes the unix VFS's calls once. Every unix VFS of SQLite shares one table
// of calls, and the table is changed only here, before the first database
// of a flow is opened.
void install() {
    sqlite3_vfs* unix_vfs = sqlite3_vfs_find("unix");
    if (unix_vfs == nullptr || unix_vfs->iVersion < 3 || unix_vfs->xGetSystemCall == nullptr ||
        unix_vfs->xSetSystemCall == nullptr)
        return;
    auto current = [&](const char* name) { return unix_vfs->xGetSystemCall(unix_vfs, name); };
    SystemCalls system;
    system.open = reinterpret_cast<OpenCall>(current("open"));
    system.access = reinterpret_cast<AccessCall>(current("access"));
    system.stat = reinterpret_cast<StatCall>(current("stat"));
    system.unlink = reinterpret_cast<UnlinkCall>(current("unlink"));
    if (system.open == nullptr || system.access == nullptr || system.stat == nullptr ||
        system.unlink == nullptr)
        return;
    g_system = system;
    auto take = [&](const char* name, auto call) {
        return unix_vfs->xSetSystemCall(unix_vfs, name,
                                        reinterpret_cast<sqlite3_syscall_ptr>(call)) == SQLITE_OK;
    };
    g_installed = take("open", &confined_open) && take("access", &confined_access) &&
                  take("stat", &confined_stat) && take("unlink", &confined_unlink);
}

void install_once() {
    static std::once_flag once;
    std::call_once(once, install);
}

} // namespace

DatabaseFiles::DatabaseFiles(UniqueFd dir, const std::filesystem::path& path)
    : dir_(std::move(dir)), dir_path_(path.parent_path().native()),
      file_name_(path.filename().native()), outer_(t_current) {
    install_once();
    t_current = this;
}

DatabaseFiles::~DatabaseFiles() {
    t_current = outer_;
}

bool DatabaseFiles::confinable() {
    install_once();
    return g_installed;
}

bool DatabaseFiles::name_in_folder(const char* path, std::string& name) const {
    const std::string_view text(path);
    if (text == dir_path_) {
        name.clear();
        return true;
    }
    std::string_view rest = text;
    if (!rest.starts_with(dir_path_))
        return false;
    rest.remove_prefix(dir_path_.size());
    if (!dir_path_.ends_with('/')) {
        if (!rest.starts_with('/'))
            return false;
        rest.remove_prefix(1);
    }
    if (!rest.starts_with(file_name_))
        return false;
    const std::string_view suffix = rest.substr(file_name_.size());
    for (const std::string_view known : kSuffixes) {
        if (suffix == known) {
            name.assign(rest);
            return true;
        }
    }
    return false;
}

} // namespace velk::detail
