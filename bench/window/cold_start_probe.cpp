// The window started as the program starts, stopping itself after the page's
// first answered call: prints the time since VELK_BENCH_START_NS (the
// launcher's clock before exec) and the memory of the program with its web
// processes, in all and per process. With VELK_BENCH_SMAPS_DIR set, each
// process's /proc/PID/smaps is copied there as {name}.smaps, for a breakdown
// by mapping. Used by bench/cold_start.sh; not a test.
//
// The proportional figure splits each shared page among every process that
// maps it, so other programs running WebKit or Mesa at the same time lower it.
// The distinct resident pages of the family (read from /proc/PID/pagemap,
// which shows page frames to root only; 0 otherwise) do not depend on what
// else runs: they count in full what the family shares with other programs
// (the X server's Mesa, the C library), so they stay above the proportional
// figure of a quiet machine, and a change that moves them is a change of the
// program's own.

#include "process_tree.hpp"
#include "run_app.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace velk::bench;

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void copy_smaps(int pid, const std::string& dir, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::ofstream out(dir + "/" + name + ".smaps");
    out << in.rdbuf();
}

// The page frames resident in `pid`'s readable or writable mappings (mappings
// without access are address-space reservations, some of many GB). Empty
// without the right to see page frames.
// (Streams cannot seek this file as far as high addresses lie.)
std::vector<std::uint64_t> resident_frames(int pid) {
    std::vector<std::uint64_t> frames;
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream maps(dir + "/maps");
    struct Fd {
        int fd;
        ~Fd() {
            if (fd >= 0)
                close(fd);
        }
    } pagemap{open((dir + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC)};
    if (pagemap.fd < 0)
        return frames;
    const unsigned long page = sysconf(_SC_PAGESIZE);
    std::vector<std::uint64_t> entries;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long begin = 0;
        unsigned long end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) != 3 ||
            std::string_view(perms, 3) == "---")
            continue;
        entries.resize((end - begin) / page);
        const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
        if (pread(pagemap.fd, entries.data(), bytes,
                  static_cast<off_t>(begin / page * sizeof(std::uint64_t))) != bytes)
            continue;
        for (std::uint64_t entry : entries) {
            const std::uint64_t frame = entry & ((std::uint64_t{1} << 55) - 1);
            if ((entry >> 63) != 0 && frame != 0)
                frames.push_back(frame);
        }
    }
    return frames;
}

bool reported = false;

void report() {
    if (reported)
        return;
    reported = true;
    const char* start = std::getenv("VELK_BENCH_START_NS");
    const double ms = start != nullptr ? (now_ns() - std::atoll(start)) / 1e6 : -1;
    long rss = 0;
    long pss = 0;
    long pss_web = 0;
    long pss_network = 0;
    const char* smaps_dir = std::getenv("VELK_BENCH_SMAPS_DIR");
    const std::vector<int> pids = family(getpid());
    std::vector<std::uint64_t> frames;
    for (int pid : pids) {
        const std::vector<std::uint64_t> own = resident_frames(pid);
        frames.insert(frames.end(), own.begin(), own.end());
    }
    std::sort(frames.begin(), frames.end());
    const auto distinct = std::unique(frames.begin(), frames.end()) - frames.begin();
    for (int pid : pids) {
        const long process_pss = proc_kb(pid, "smaps_rollup", "Pss");
        const std::string name = name_of(pid);
        rss += proc_kb(pid, "status", "VmRSS");
        pss += process_pss;
        if (name.starts_with("WebKitWeb"))
            pss_web += process_pss;
        else if (name.starts_with("WebKitNetwork"))
            pss_network += process_pss;
        if (smaps_dir != nullptr)
            copy_smaps(pid, smaps_dir, pid == getpid() ? "program" : name);
    }
    std::printf(
        "first_answer_ms=%.1f rss_self_mb=%.1f rss_total_mb=%.1f pss_total_mb=%.1f "
        "pss_self_mb=%.1f pss_web_mb=%.1f pss_network_mb=%.1f distinct_mb=%.1f processes=%zu\n",
        ms, proc_kb(getpid(), "status", "VmRSS") / 1024.0, rss / 1024.0, pss / 1024.0,
        proc_kb(getpid(), "smaps_rollup", "Pss") / 1024.0, pss_web / 1024.0, pss_network / 1024.0,
        static_cast<double>(distinct) * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0), pids.size());
    std::fflush(stdout);
    // Ends the loop once it runs (the answer may come while it starts).
    g_idle_add(
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

} // namespace

int main() {
    velk::shell::ShellOptions options;
    // Whatever the page asks first, this asks too: the measure holds for any page.
    options.extra_scripts = {"window.velkHost && window.velkHost.invoke('get_app_version');"};
    options.after_answer = report;
    return velk::shell::run_app(std::move(options));
}
