#include "trace_test_support.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/run_locks.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace velk {
namespace {

using trace_test::entry;
using trace_test::TempDir;

constexpr int writer_threads = 8;
constexpr int updates_per_thread = 50;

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

    std::vector<std::string> writer_errors(writer_threads);
    std::vector<std::thread> writers;
    for (int t = 0; t < writer_threads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < updates_per_thread; ++i) {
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
    std::set<std::string> ids;
    std::map<char, std::string> last_of_thread; // each thread's ids appear in its order
    for (const ManifestEntry& e : *entries) {
        ids.insert(e.run_id);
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
    EXPECT_EQ(entries->size(), expected.size());
    EXPECT_EQ(ids, expected);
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

TEST(ManifestConcurrency, UpdateWaitsForAnotherProcessHoldingTheLock) {
    TempDir runs;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        auto lock = lock_runs_dir(runs.path());
        const char signal = lock ? '1' : '0';
        (void)::write(ready[1], &signal, 1);
        ::usleep(100'000);
        const bool ok = lock && update_manifest(runs.path(), entry("child"));
        ::_exit(ok ? 0 : 1);
    }
    ::close(ready[1]);
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(signal, '1');

    const auto updated = update_manifest(runs.path(), entry("parent"));
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(updated) << updated.error();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto entries = read_manifest(runs.path());
    ASSERT_TRUE(entries) << entries.error();
    EXPECT_EQ(*entries, (std::vector{entry("child"), entry("parent")}));
}

} // namespace
} // namespace velk
