/*
 * Runs child programs in a chosen environment and observes them from outside: xdotool sends input
 * and finds windows, and GDK reads pixels off the root window. A Program holds a process id until
 * wait() reaps the process or the destructor kills it. That id leads to window ids, a window id to
 * its geometry, and the geometry to a Shot, which takes its picture once, on construction. Waiting
 * is done by polling and sleeping, so no main loop runs meanwhile. Failures come back as values
 * such as -1, an empty list or an invalid Shot, which callers check before going on.
 */
#include "program_driver.hpp"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace velk::shell::testing {

// Nothing removes duplicates: a variable in `add` that this program also has must be named in
// `drop` too, or the child gets both entries.
std::vector<std::string> child_environment(const std::vector<std::string>& drop,
                                           const std::vector<std::string>& add) {
    const auto dropped = [&](const std::string& name) {
        // "VELK_*" loses its star and matches VELK_SHOTS_DIR as a prefix, while "LANG" matches
        // that name alone and leaves LANGUAGE in place.
        return std::ranges::any_of(drop, [&](const std::string& rule) {
            return rule.ends_with('*') ? name.starts_with(rule.substr(0, rule.size() - 1))
                                       : name == rule;
        });
    };
    std::vector<std::string> env = add;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!dropped(text.substr(0, text.find('='))))
            env.push_back(text);
    }
    return env;
}

std::vector<std::string> home_environment(const std::filesystem::path& home,
                                          const std::string& lang) {
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG when messages are translated, so
    // an inherited one would defeat `lang`.
    return child_environment({"HOME", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "VELK_*"},
                             {"HOME=" + home.string(), "LANG=" + lang});
}

// posix_spawn wants null-terminated arrays of mutable strings, so the entries are copied first.
// The pointers refer into `env` and `args`, which must not change between collecting the pointers
// and the spawn.
Program::Program(const Launch& launch) {
    std::vector<std::string> env = launch.environment;
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {launch.path};
    args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!launch.stderr_file.empty())
        posix_spawn_file_actions_addopen(
            &actions, 2, launch.stderr_file.c_str(),
            O_WRONLY | O_CREAT | (launch.append_stderr ? O_APPEND : O_TRUNC), 0600);
    // File actions run in the order they were added: a relative stderr_file is opened from this
    // program's folder, before the change of directory.
    if (!launch.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, launch.working_dir.c_str());
    started_ =
        posix_spawn(&pid_, launch.path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
    // After wait() has reaped the process, its id may belong to another one, so it must not be
    // signalled.
    if (!started_ || exited_)
        return;
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends, and it leaves no zombie.
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

int Program::wait(std::chrono::milliseconds timeout) {
    if (!started_)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // A result of 0 means the child still runs. The check comes before the deadline, so wait(0ms)
    // looks exactly once.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(20ms);
    }
    exited_ = true;
    // An exit with 3 gives 3; an end by SIGTERM, signal 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Program::terminate() {
    // A child that has ended but was not yet reaped still holds its id, so the signal cannot reach
    // a stranger.
    if (started_ && !exited_)
        ::kill(pid_, SIGTERM);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // `done` is checked at least once, even with a zero timeout. Its own running time is not cut
    // short, so a slow check can overrun the deadline.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

std::string xdotool(const std::string& arguments) {
    // The arguments pass through a shell, so callers quote blanks themselves, as in "type ' Ada
    // '".
    const std::string command = "timeout 60 xdotool " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string out;
    char buffer[256];
    // A line longer than the buffer arrives in pieces that are joined again.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    ::pclose(pipe);
    return out;
}

namespace {

// The window ids that an xdotool search printed, one a line.
std::vector<std::string> found_windows(const std::string& search) {
    std::istringstream lines(xdotool("search --onlyvisible " + search));
    std::vector<std::string> ids;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            ids.push_back(line);
    return ids;
}

} // namespace

std::vector<std::string> windows_of(pid_t pid) {
    return found_windows("--pid " + std::to_string(pid));
}

std::vector<std::string> windows_of_class(const std::string& name) {
    return found_windows("--class " + name);
}

pid_t pid_of_window(const std::string& id) {
    // atoi turns empty output into 0.
    return static_cast<pid_t>(std::atoi(xdotool("getwindowpid " + id).c_str()));
}

Rect geometry_of_window(const std::string& id) {
    const std::string text = xdotool("getwindowgeometry " + id);
    std::smatch m;
    Rect r;
    // The two patterns are searched separately, so one missing line leaves only its own fields at
    // zero. "Position: -5,40" gives x = -5 and y = 40.
    if (std::regex_search(text, m, std::regex(R"(Position: (-?\d+),(-?\d+))"))) {
        r.x = std::stoi(m[1]);
        r.y = std::stoi(m[2]);
    }
    if (std::regex_search(text, m, std::regex(R"(Geometry: (\d+)x(\d+))"))) {
        r.width = std::stoi(m[1]);
        r.height = std::stoi(m[2]);
    }
    return r;
}

// Reading the root window captures whatever the screen shows in the area, including dialogs or
// other windows on top.
Shot::Shot(const Rect& area)
    : area_(area), pixbuf_(GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_get_from_window(
                       gdk_get_default_root_window(), area.x, area.y, area.width, area.height))) {}

bool same_pixels(GdkPixbuf* a, GdkPixbuf* b) {
    const int width = gdk_pixbuf_get_width(a);
    const int height = gdk_pixbuf_get_height(a);
    const int channels = gdk_pixbuf_get_n_channels(a);
    if (width != gdk_pixbuf_get_width(b) || height != gdk_pixbuf_get_height(b) ||
        channels != gdk_pixbuf_get_n_channels(b))
        return false;
    const int stride_a = gdk_pixbuf_get_rowstride(a);
    const int stride_b = gdk_pixbuf_get_rowstride(b);
    const guchar* row_a = gdk_pixbuf_read_pixels(a);
    const guchar* row_b = gdk_pixbuf_read_pixels(b);
    // Rows may be padded: 5 pixels of 3 channels take 15 bytes in a stride of 16. Comparing only
    // these bytes keeps the padding out.
    const auto row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    for (int y = 0; y < height; ++y, row_a += stride_a, row_b += stride_b)
        if (std::memcmp(row_a, row_b, row_bytes) != 0)
            return false;
    return true;
}

Rgb Shot::at(int x, int y) const {
    GdkPixbuf* picture = pixbuf_.get();
    // The point is not range-checked. With a stride of 16 and 3 channels, (2, 1) starts at byte 16
    // + 6 = 22; a fourth channel would be ignored.
    const guchar* px = gdk_pixbuf_read_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) +
                       x * gdk_pixbuf_get_n_channels(picture);
    return {px[0], px[1], px[2]};
}

double Shot::mean_brightness() const {
    double sum = 0;
    for (int y = 0; y < height(); ++y)
        for (int x = 0; x < width(); ++x) {
            const Rgb p = at(x, y);
            // The weights add up to 1, so pure white gives 255.
            sum += 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
        }
    return sum / (static_cast<double>(width()) * height());
}

bool Shot::same_as(const Shot& other) const {
    // The valid() checks come first because same_pixels() reads both pictures without a null test.
    return valid() && other.valid() && same_pixels(pixbuf_.get(), other.pixbuf_.get());
}

bool Shot::same_within(const Shot& other, const Rect& area) const {
    if (!valid() || !other.valid() || width() != other.width() || height() != other.height())
        return false;
    // An area with x = -5 and width 20 covers columns 0 to 14. One wholly outside the picture
    // compares nothing and counts as equal.
    const int left = std::max(area.x, 0), right = std::min(area.x + area.width, width());
    const int top = std::max(area.y, 0), bottom = std::min(area.y + area.height, height());
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (!(at(x, y) == other.at(x, y)))
                return false;
    return true;
}

void Shot::save(const std::filesystem::path& png) const {
    // The first null discards the error, the last ends the list of PNG options.
    if (valid())
        gdk_pixbuf_save(pixbuf_.get(), png.c_str(), "png", nullptr, nullptr);
}

} // namespace velk::shell::testing
