#include "trace_test_support.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/run_locks.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace velk {
namespace {

using trace_test::entry;
using trace_test::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int writer_threads = 8;
constexpr int updates_per_thread = 50;

// How many of `expected` are missing from `found`.
std::size_t lost(const std::set<std::string>& expected, const std::set<std::string>& found) {
    std::size_t missing = 0;
    for (const std::string& id : expected) {
        missing += found.contains(id) ? 0 : 1;
    }
    return missing;
}

std::set<std::string> run_ids(const std::vector<ManifestEntry>& entries) {
    std::set<std::string> ids;
    for (const ManifestEntry& e : entries) {
        ids.insert(e.run_id);
    }
    return ids;
}

// The writers meet at a barrier before each round, so every round has all of
// them reading and rewriting the manifest at once: without the runs-directory
// lock, rounds lose entries.
TEST(ManifestConcurrency, ParallelUpdatesLoseNoEntryAndReadersNeverSeeHalfAFile) {
    TempDir dir;
    const auto runs = dir / "runs";
    std::filesystem::create_directory(runs);
    std::filesystem::create_directory_symlink(runs, dir / "link");
    // Different spellings of one directory share its lock.
    const std::filesystem::path spellings[] = {runs, dir / "link", runs / ".",
                                               dir / "runs/../runs"};

    std::atomic<bool> writing{true};
    std::vector<std::string> reader_errors;
    std::size_t shrinks = 0;
    std::thread reader([&] {
        std::size_t seen = 0;
        while (writing.load()) {
            const auto entries = read_manifest(runs);
            if (!entries) {
                if (reader_errors.size() < 3) {
                    reader_errors.push_back(entries.error());
                }
                continue;
            }
            shrinks += entries->size() < seen ? 1 : 0;
            seen = entries->size();
        }
    });

    std::barrier round(writer_threads);
    std::vector<std::string> writer_errors(writer_threads);
    std::vector<std::thread> writers;
    for (int t = 0; t < writer_threads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < updates_per_thread; ++i) {
                round.arrive_and_wait();
                const auto updated =
                    update_manifest(spellings[t % std::size(spellings)],
                                    entry(fmt::format("t{}-{:02}", t, i), "f", "x.velktrace"));
                if (!updated && writer_errors[t].empty()) {
                    writer_errors[t] = updated.error();
                }
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    writing = false;
    reader.join();

    EXPECT_EQ(writer_errors, std::vector<std::string>(writer_threads));
    EXPECT_EQ(reader_errors, std::vector<std::string>{});
    EXPECT_EQ(shrinks, 0U);

    const auto entries = read_manifest(runs);
    ASSERT_TRUE(entries) << entries.error();
    std::map<char, std::string> last_of_thread; // each thread's ids appear in its order
    for (const ManifestEntry& e : *entries) {
        std::string& last = last_of_thread[e.run_id[1]];
        EXPECT_LT(last, e.run_id);
        last = e.run_id;
    }
    std::set<std::string> expected;
    for (int t = 0; t < writer_threads; ++t) {
        for (int i = 0; i < updates_per_thread; ++i) {
            expected.insert(fmt::format("t{}-{:02}", t, i));
        }
    }
    EXPECT_EQ(lost(expected, run_ids(*entries)), 0U);
    EXPECT_EQ(entries->size(), expected.size());
    EXPECT_EQ(run_ids(*entries), expected);
}

// Rounds shared by forked processes: each process counts itself in and
// waits, spinning, for the others. A process that waits past the deadline
// gives up rather than hang the test.
class ProcessRounds {
public:
    static constexpr int max_rounds = 64;

    ProcessRounds() {
        void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(memory, MAP_FAILED);
        shared_ = memory != MAP_FAILED ? new (memory) Shared{} : nullptr;
    }
    ProcessRounds(const ProcessRounds&) = delete;
    ProcessRounds& operator=(const ProcessRounds&) = delete;
    ~ProcessRounds() {
        if (shared_ != nullptr) {
            ::munmap(shared_, sizeof(Shared));
        }
    }

    [[nodiscard]] bool valid() const { return shared_ != nullptr; }

    // False when the other processes did not all arrive before `deadline`.
    bool arrive_and_wait(int round, int processes, Clock::time_point deadline) {
        std::atomic<int>& arrived = shared_->arrived[round];
        arrived.fetch_add(1);
        while (arrived.load() < processes) {
            if (Clock::now() > deadline) {
                return false;
            }
            ::sched_yield();
        }
        return true;
    }

private:
    struct Shared {
        std::atomic<int> arrived[max_rounds];
    };
    static_assert(std::atomic<int>::is_always_lock_free);

    Shared* shared_ = nullptr;
};

// Waits for `child` until `deadline`, then kills it; its exit code, or -1
// when it had to be killed or did not exit normally.
int exit_code_of(pid_t child, Clock::time_point deadline) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (Clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Separate processes (two instances of the program) share only the lock file:
// rounds of simultaneous updates from several processes lose nothing.
TEST(ManifestConcurrency, ParallelProcessesLoseNoEntry) {
    constexpr int processes = 4;
    constexpr int rounds = 20;
    static_assert(rounds <= ProcessRounds::max_rounds);
    TempDir runs;
    ProcessRounds meet;
    ASSERT_TRUE(meet.valid());
    const Clock::time_point deadline = Clock::now() + std::chrono::minutes(2);

    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int code = 0;
            for (int i = 0; i < rounds && code == 0; ++i) {
                if (!meet.arrive_and_wait(i, processes, deadline)) {
                    code = 2;
                } else if (!update_manifest(runs.path(), entry(fmt::format("p{}-{:02}", p, i)))) {
                    code = 1;
                }
            }
            ::_exit(code);
        }
        children.push_back(child);
    }
    std::vector<int> codes;
    for (const pid_t child : children) {
        codes.push_back(exit_code_of(child, deadline + std::chrono::seconds(30)));
    }
    EXPECT_EQ(codes, std::vector<int>(processes, 0));

    const auto entries = read_manifest(runs.path());
    ASSERT_TRUE(entries) << entries.error();
    std::set<std::string> expected;
    for (int p = 0; p < processes; ++p) {
        for (int i = 0; i < rounds; ++i) {
            expected.insert(fmt::format("p{}-{:02}", p, i));
        }
    }
    EXPECT_EQ(lost(expected, run_ids(*entries)), 0U);
    EXPECT_EQ(entries->size(), expected.size());
}

// Whether a new open file description of `path` can take the lock now.
bool lockable_by_another_process(const std::filesystem::path& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::_exit(locked ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ManifestConcurrency, RunsDirLockHoldsOffOtherProcesses) {
    TempDir runs;
    const auto lock_file = runs / ".manifest.lock";
    {
        auto lock = lock_runs_dir(runs.path());
        ASSERT_TRUE(lock) << lock.error();
        EXPECT_FALSE(lockable_by_another_process(lock_file));
        auto nested = lock_runs_dir(runs.path());
        ASSERT_TRUE(nested) << nested.error();
    }
    EXPECT_TRUE(lockable_by_another_process(lock_file));
}

// Whether the kernel lists process `pid` as waiting for a flock on the file
// with inode `inode` (the "->" lines of /proc/locks).
bool waits_for_flock(pid_t pid, ino_t inode) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, arrow, type, mode, access, owner, file;
        fields >> number >> arrow >> type >> mode >> access >> owner >> file;
        if (arrow == "->" && type == "FLOCK" && owner == std::to_string(pid) &&
            file.ends_with(":" + std::to_string(inode))) {
            return true;
        }
    }
    return false;
}

// The child holds the lock; the parent's update must wait for it. The child
// writes its own entry and lets go only once the kernel shows the parent
// waiting, so the order of the two entries proves the wait.
TEST(ManifestConcurrency, UpdateWaitsForAnotherProcessHoldingTheLock) {
    TempDir runs;
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        auto lock = lock_runs_dir(runs.path());
        const char signal = lock ? '1' : '0';
        (void)::write(ready[1], &signal, 1);
        char proceed = 0;
        const bool told = ::read(go[0], &proceed, 1) == 1;
        const bool ok = lock && told && update_manifest(runs.path(), entry("child"));
        ::_exit(ok ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(signal, '1');
    struct stat lock_file {};
    ASSERT_EQ(::stat((runs / ".manifest.lock").c_str(), &lock_file), 0);

    auto update = std::async(std::launch::async,
                             [&] { return update_manifest(runs.path(), entry("parent")); });
    bool waited = false;
    for (const auto deadline = Clock::now() + std::chrono::minutes(1);
         !waited && Clock::now() < deadline &&
         update.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout;) {
        waited = waits_for_flock(::getpid(), lock_file.st_ino);
    }
    const char proceed = 'g';
    EXPECT_EQ(::write(go[1], &proceed, 1), 1);
    ::close(go[1]);

    const auto updated = update.get();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(waited);
    ASSERT_TRUE(updated) << updated.error();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto entries = read_manifest(runs.path());
    ASSERT_TRUE(entries) << entries.error();
    EXPECT_EQ(*entries, (std::vector{entry("child"), entry("parent")}));
}

} // namespace
} // namespace velk
