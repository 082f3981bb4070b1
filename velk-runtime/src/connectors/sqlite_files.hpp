#pragma once

// The files SQLite opens for one database of a flow, kept beneath the
// database's folder held open.
//
// SQLite opens the database, its rollback journal ("-journal"), its
// write-ahead log ("-wal") and the log's shared memory ("-shm") by name, and
// deletes journals by name, long after the path guard looked at the path: a
// folder on the way swapped for a link in between would lead all of that
// outside the flow root. While a DatabaseFiles lives, the system calls of
// SQLite's unix VFS on this thread that name one of these files (or the
// folder itself, which SQLite opens to sync it) go to the folder's
// descriptor instead: opened, created, examined and removed with the
// confinement of the file connectors (confined/open_beneath.hpp). Opening
// any other name fails with EACCES (SQLite's "unable to open database
// file"), except SQLite's temporary files, which it creates exclusively under
// fresh names in the system's temporary folder, and /dev/urandom and
// /dev/null read as devices. A name that SQLite derives through a link
// swapped in while it works out the database's full path is such another
// name.
//
// A flow may switch a database to write-ahead logging: the log and its
// shared memory are files of the folder like the journal, so nothing of the
// unix VFS's own handling of them is given up.
//
// SQLite's own unix VFS stays in charge of everything else: its locks, which
// it shares between the connections of the process (POSIX locks belong to
// the process, not to a descriptor), and the write-ahead log's shared memory.
// A VFS of our own that did its own I/O would have to repeat both.

#include "velk/base/os/unique_fd.hpp"

#include <filesystem>
#include <string>

namespace velk::detail {

class DatabaseFiles {
public:
    // From now until destruction, SQLite's files of the database `path` (its
    // canonical path, which is the name to hand to SQLite) on this thread
    // live in `dir`, the database's folder opened beneath the flow root.
    // Installs the unix VFS's system calls of this module on first use.
    DatabaseFiles(UniqueFd dir, const std::filesystem::path& path);
    // Ends the confinement; the connection must be closed before.
    ~DatabaseFiles();
    DatabaseFiles(const DatabaseFiles&) = delete;
    DatabaseFiles& operator=(const DatabaseFiles&) = delete;

    // Whether SQLite's unix VFS took the system calls of this module: false
    // when SQLite offers no unix VFS or no way to replace its calls; a
    // database must then not be opened.
    [[nodiscard]] static bool confinable();

    // The name SQLite uses for `path` when it is one of this database's
    // files: "" for the folder itself, else the file's name in the folder.
    // False for any other path.
    [[nodiscard]] bool name_in_folder(const char* path, std::string& name) const;

    // The descriptor of the folder.
    [[nodiscard]] int dir() const noexcept { return dir_.get(); }

private:
    UniqueFd dir_;
    std::string dir_path_;
    std::string file_name_;
    DatabaseFiles* outer_; // the confinement this one replaced on the thread
};

} // namespace velk::detail
