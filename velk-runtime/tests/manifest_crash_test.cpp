#include "trace_test_support.hpp"
#include "velk/base/os/atomic_file.hpp"
#include "velk/runtime/manifest.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <vector>

namespace velk {
namespace {

using trace_test::read_file;
using trace_test::TempDir;

constexpr int kills = 200;
// Large enough that writing it takes about a millisecond in memory and a few
// where it is flushed to a disk.
constexpr int manifest_entries = 1500;

std::vector<ManifestEntry> generation(std::string_view status) {
    std::vector<ManifestEntry> entries;
    for (int i = 0; i < manifest_entries; ++i) {
        entries.push_back(
            ManifestEntry{fmt::format("{:08x}-5b7d-4e21-9a0c-6d8e2f1b4c3a", i),
                          "2025-03-14T09:26:53Z", std::string(status), "invoice-check",
                          fmt::format("2025-03-14_092653_invoice-check_{:08x}.velktrace", i)});
    }
    return entries;
}

// A child rewrites the manifest and is killed at a random moment of the
// rewrite. Afterwards the file must be byte for byte one of the two whole
// texts, each of which reads back as its generation of entries.
TEST(ManifestCrashSafety, KilledRewriteLeavesTheOldOrTheNewManifest) {
    TempDir runs;
    const auto path = runs / "manifest.json";
    const std::vector<ManifestEntry> generations[] = {generation("awaiting"), generation("ok")};
    const std::string texts[] = {manifest_to_json(generations[0]),
                                 manifest_to_json(generations[1])};
    for (int g = 0; g < 2; ++g) {
        ASSERT_TRUE(atomic_replace(path, texts[g]));
        ASSERT_EQ(read_manifest(runs.path()), generations[g]);
    }

    // How long one rewrite takes here; kills land anywhere within it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(atomic_replace(path, texts[1]));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    std::mt19937 random(20250314);
    std::uniform_int_distribution<long> delay_us(0, took.count() + took.count() / 2);

    int current = 1;
    for (int round = 0; round < kills; ++round) {
        const int next = 1 - current;
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const char go = 'g';
            (void)::write(started[1], &go, 1);
            const bool written = atomic_replace(path, texts[next]).has_value();
            ::_exit(written ? 0 : 1);
        }
        char go = 0;
        (void)::read(started[0], &go, 1);
        ::close(started[0]);
        ::close(started[1]);
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        // A killed writer leaves its temporary file behind; clear it so that
        // two hundred of them do not pile up.
        for (const auto& item : std::filesystem::directory_iterator(runs.path())) {
            if (item.path() != path) {
                std::filesystem::remove(item.path());
            }
        }
        const std::string now = read_file(path);
        if (now == texts[next]) {
            current = next;
        } else {
            ASSERT_TRUE(now == texts[current])
                << "round " << round << ": the manifest is neither the old nor the new one ("
                << now.size() << " bytes)";
        }
    }
    EXPECT_EQ(read_manifest(runs.path()), generations[current]);
}

} // namespace
} // namespace velk
