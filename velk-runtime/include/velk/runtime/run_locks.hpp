#pragma once

// Locks that keep the writers of one runs directory apart.
//
// RunsDirLock  one per runs directory: an in-process lock keyed by the
//              directory's canonical path plus an advisory lock (flock) on the
//              file ".manifest.lock" in that directory, so that a second
//              instance of the program waits too. update_manifest() takes it
//              from its read to its write; a caller may hold it across more
//              work. It is reentrant on one thread: update_manifest() called
//              while the same thread holds the lock goes straight through.
// RunLock      one per run (runs directory and run id), in-process: serialises
//              the read, append, write and manifest update of one run's trace
//              (a resume appending while a step run or another resume does).
//
// Order: take a RunLock before the RunsDirLock of its directory, never the
// other way round. Both are released when the guard goes away. The lock
// tables live for the whole process (they are never destroyed, so threads
// still running at exit can use them).

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace velk {

namespace detail {
struct LockSlot;
struct LockHold;
} // namespace detail

class RunsDirLock {
public:
    RunsDirLock(RunsDirLock&&) noexcept;
    RunsDirLock& operator=(RunsDirLock&&) noexcept;
    RunsDirLock(const RunsDirLock&) = delete;
    RunsDirLock& operator=(const RunsDirLock&) = delete;
    ~RunsDirLock();

private:
    friend std::expected<RunsDirLock, std::string>
    lock_runs_dir(const std::filesystem::path& runs_dir);
    explicit RunsDirLock(std::unique_ptr<detail::LockHold> hold) noexcept;

    std::unique_ptr<detail::LockHold> hold_;
};

// Creates `runs_dir` with its parents when missing and waits for its lock.
// Failures: "runs/-Verzeichnis: {}" (the directory cannot be created or
// resolved), "manifest.json schreiben: {}" (the lock file cannot be opened
// or locked).
[[nodiscard]] std::expected<RunsDirLock, std::string>
lock_runs_dir(const std::filesystem::path& runs_dir);

class RunLock {
public:
    RunLock(RunLock&&) noexcept;
    RunLock& operator=(RunLock&&) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();

private:
    friend RunLock lock_run(const std::filesystem::path& runs_dir, std::string_view run_id);
    explicit RunLock(std::unique_ptr<detail::LockHold> hold) noexcept;

    std::unique_ptr<detail::LockHold> hold_;
};

// Waits for the lock of run `run_id` in `runs_dir` (which need not exist).
[[nodiscard]] RunLock lock_run(const std::filesystem::path& runs_dir, std::string_view run_id);

} // namespace velk
