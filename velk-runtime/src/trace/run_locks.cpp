// The runs-directory and per-run locks.

#include "velk/runtime/run_locks.hpp"

#include "trace/file_io.hpp"
#include "velk/base/os/display_text.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace velk {
namespace detail {

// One lockable key. Reentrant: the owning thread may take it again.
struct LockSlot {
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;
    std::size_t depth = 0;
    // The locked file of a runs directory while the slot is held.
    trace_detail::UniqueFd file;
    // Guards that use or wait for the slot; guarded by the table's mutex.
    std::size_t users = 0;
};

// Slots by key, each alive while a guard uses or waits for it.
class LockTable {
public:
    LockSlot& join(const std::string& key) {
        const std::lock_guard guard(mutex_);
        auto& slot = slots_[key];
        if (!slot) {
            slot = std::make_unique<LockSlot>();
        }
        ++slot->users;
        return *slot;
    }

    void leave(const std::string& key) {
        const std::lock_guard guard(mutex_);
        const auto found = slots_.find(key);
        if (found != slots_.end() && --found->second->users == 0) {
            slots_.erase(found);
        }
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<LockSlot>> slots_;
};

// The process-wide tables. Never destroyed: run threads that are still
// running while the process exits may go on using them.
LockTable& runs_dir_table() {
    static LockTable* const table = new LockTable;
    return *table;
}

LockTable& run_table() {
    static LockTable* const table = new LockTable;
    return *table;
}

// One held (or nested) acquisition of a slot.
struct LockHold {
    LockTable* table = nullptr;
    std::string key;
    LockSlot* slot = nullptr;
    bool outermost = false;

    LockHold(LockTable& t, std::string k) : table(&t), key(std::move(k)), slot(&t.join(key)) {
        std::unique_lock lock(slot->mutex);
        const auto self = std::this_thread::get_id();
        if (slot->depth > 0 && slot->owner == self) {
            ++slot->depth;
            return;
        }
        slot->released.wait(lock, [&] { return slot->depth == 0; });
        slot->owner = self;
        slot->depth = 1;
        outermost = true;
    }

    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

    ~LockHold() {
        {
            const std::lock_guard lock(slot->mutex);
            if (--slot->depth == 0) {
                slot->file = trace_detail::UniqueFd(); // drops the file lock
                slot->owner = std::thread::id();
                slot->released.notify_one();
            }
        }
        table->leave(key);
    }
};

} // namespace detail

namespace {

constexpr std::string_view lock_file_name = ".manifest.lock";

// Opens the lock file of a runs directory and waits for its exclusive lock.
std::expected<trace_detail::UniqueFd, std::error_code>
lock_file(const std::filesystem::path& path) {
    trace_detail::UniqueFd fd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.valid() && (errno == EACCES || errno == EROFS)) {
        // An existing lock file in a directory this process cannot write.
        fd = trace_detail::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    }
    if (!fd.valid()) {
        return std::unexpected(trace_detail::last_error());
    }
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return std::unexpected(trace_detail::last_error());
        }
    }
    return fd;
}

} // namespace

RunsDirLock::RunsDirLock(std::unique_ptr<detail::LockHold> hold) noexcept
    : hold_(std::move(hold)) {}
RunsDirLock::RunsDirLock(RunsDirLock&&) noexcept = default;
RunsDirLock& RunsDirLock::operator=(RunsDirLock&&) noexcept = default;
RunsDirLock::~RunsDirLock() = default;

std::expected<RunsDirLock, std::string> lock_runs_dir(const std::filesystem::path& runs_dir) {
    std::error_code error;
    std::filesystem::create_directories(runs_dir, error);
    std::filesystem::path canonical;
    if (!error) {
        canonical = std::filesystem::canonical(runs_dir, error);
    }
    if (error) {
        return std::unexpected(fmt::format("runs/-Verzeichnis: {}", detail::os_error_text(error)));
    }
    auto hold = std::make_unique<detail::LockHold>(detail::runs_dir_table(), canonical.native());
    if (hold->outermost) {
        auto file = lock_file(canonical / lock_file_name);
        if (!file) {
            return std::unexpected(
                fmt::format("manifest.json schreiben: {}", detail::os_error_text(file.error())));
        }
        hold->slot->file = std::move(*file);
    }
    return RunsDirLock(std::move(hold));
}

RunLock::RunLock(std::unique_ptr<detail::LockHold> hold) noexcept : hold_(std::move(hold)) {}
RunLock::RunLock(RunLock&&) noexcept = default;
RunLock& RunLock::operator=(RunLock&&) noexcept = default;
RunLock::~RunLock() = default;

RunLock lock_run(const std::filesystem::path& runs_dir, std::string_view run_id) {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::weakly_canonical(runs_dir, error);
    if (error) {
        dir = std::filesystem::absolute(runs_dir, error).lexically_normal();
        if (error) {
            dir = runs_dir.lexically_normal();
        }
    }
    std::string key = dir.native();
    key += '\0';
    key += run_id;
    return RunLock(std::make_unique<detail::LockHold>(detail::run_table(), std::move(key)));
}

} // namespace velk
