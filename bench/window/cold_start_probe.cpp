// The window started as the program starts, stopping itself after the page's
// first answered call: prints the time since VELK_BENCH_START_NS (the
// launcher's clock before exec) and the memory of the program with its web
// processes. Used by bench/cold_start.sh; not a test.

#include "run_app.hpp"

#include <dirent.h>
#include <gtk/gtk.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A "Name: value kB" line of a /proc file, in kB; 0 when absent.
long proc_kb(int pid, const char* file, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(name + ":")) {
            std::istringstream fields(line.substr(name.size() + 1));
            long kb = 0;
            fields >> kb;
            return kb;
        }
    }
    return 0;
}

int parent_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int ppid = -1;
    rest >> state >> ppid;
    return ppid;
}

// This process and every process below it.
std::vector<int> family(int root) {
    std::vector<int> all;
    DIR* proc = opendir("/proc");
    std::vector<std::pair<int, int>> pairs;
    while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
        const int pid = std::atoi(entry->d_name);
        if (pid > 0)
            pairs.emplace_back(pid, parent_of(pid));
    }
    if (proc != nullptr)
        closedir(proc);
    all.push_back(root);
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (const auto& [pid, ppid] : pairs) {
            if (ppid == all[i])
                all.push_back(pid);
        }
    }
    return all;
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
    const std::vector<int> pids = family(getpid());
    for (int pid : pids) {
        rss += proc_kb(pid, "status", "VmRSS");
        pss += proc_kb(pid, "smaps_rollup", "Pss");
    }
    std::printf(
        "first_answer_ms=%.1f rss_self_mb=%.1f rss_total_mb=%.1f pss_total_mb=%.1f processes=%zu\n",
        ms, proc_kb(getpid(), "status", "VmRSS") / 1024.0, rss / 1024.0, pss / 1024.0, pids.size());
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
