#pragma once

// What the window probes read of a process and the processes below it
// (the program's web processes) from /proc.

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace velk::bench {

// A "Name: value kB" line of the /proc file `file` of `pid`, in kB; 0 when
// absent.
inline long proc_kb(int pid, const char* file, const std::string& name) {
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

// A "Name: value kB" line of /proc/PID/status (VmRSS, VmHWM, ...), in kB.
inline long status_kb(int pid, const std::string& name) {
    return proc_kb(pid, "status", name);
}

// The parent of `pid`, or -1 when it cannot be read.
inline int parent_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int ppid = -1;
    rest >> state >> ppid;
    return ppid;
}

// `root` and every process below it.
inline std::vector<int> family(int root) {
    std::vector<std::pair<int, int>> pairs;
    if (DIR* proc = opendir("/proc"); proc != nullptr) {
        while (dirent* entry = readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            if (pid > 0)
                pairs.emplace_back(pid, parent_of(pid));
        }
        closedir(proc);
    }
    std::vector<int> all{root};
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (const auto& [pid, ppid] : pairs) {
            if (ppid == all[i])
                all.push_back(pid);
        }
    }
    return all;
}

// The process's short name (WebKitWebProcess, WebKitNetworkProcess, ...).
inline std::string name_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

} // namespace velk::bench
