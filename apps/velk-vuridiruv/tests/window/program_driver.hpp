#pragma once

// Driving a real process from outside, as a user would: a child program
// started with an environment of its own, keys and the pointer sent with
// xdotool on the test display, its windows found by process id and looked at
// in pictures of the screen.

#include "glib_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velk::shell::testing {

using namespace std::chrono_literals;

// The environment of this test program without the variables `drop` names
// (an entry ending in '*' drops every name starting with the rest), with
// `add` ("NAME=value") in front. Cannot fail.
std::vector<std::string> child_environment(const std::vector<std::string>& drop,
                                           const std::vector<std::string>& add);

// The environment for the program on a home of its own: HOME set to `home`,
// LANG to `lang`, and none of this test program's language or VELK_
// settings. Cannot fail.
std::vector<std::string> home_environment(const std::filesystem::path& home,
                                          const std::string& lang = "de_DE.UTF-8");

// What a child process is started with.
struct Launch {
    // The executable; the shell under test unless told otherwise.
    std::string path = VELK_SHELL_PROGRAM;
    // The arguments after the program's name.
    std::vector<std::string> arguments{};
    // The whole environment ("NAME=value").
    std::vector<std::string> environment{};
    // The working directory; empty: this program's.
    std::filesystem::path working_dir{};
    // Where standard error goes; empty: it stays this program's.
    std::filesystem::path stderr_file{};
    // Whether the error stream is added to the file rather than replacing it
    // (for a program started again on the same home).
    bool append_stderr = false;
};

// A child process, killed and reaped when this goes away if it still runs.
class Program {
public:
    // Starts the process; started() tells whether that failed (no executable,
    // an error file that cannot be opened).
    explicit Program(const Launch& launch);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();

    [[nodiscard]] bool started() const { return started_; }
    [[nodiscard]] pid_t pid() const { return pid_; }

    // Waits up to `timeout` for the process to end: its exit status, 128 plus
    // the signal's number when a signal ended it, or -1 when it still runs
    // (or never started).
    int wait(std::chrono::milliseconds timeout);

    // Asks the process to end (SIGTERM); nothing when it is not running.
    void terminate();

private:
    pid_t pid_ = -1;
    bool started_ = false;
    bool exited_ = false;
};

// Checks `done` every 100 ms, without running a main loop, until it holds or
// `timeout` passes; whether it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Runs xdotool with `arguments` on the test display, for at most a minute; its output, empty when
// it failed or printed nothing.
std::string xdotool(const std::string& arguments);

// The ids of the visible top-level windows of process `pid`; empty when
// there is none or xdotool failed.
std::vector<std::string> windows_of(pid_t pid);

// The ids of the visible top-level windows whose class is `name` (of a
// process that this program did not start itself); empty when there is none
// or xdotool failed.
std::vector<std::string> windows_of_class(const std::string& name);

// The process that owns the window with id `id`; 0 when xdotool cannot tell.
pid_t pid_of_window(const std::string& id);

// An area of the screen in pixels.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    [[nodiscard]] int centre_x() const { return x + width / 2; }
    [[nodiscard]] int centre_y() const { return y + height / 2; }
};

// The position and size of the window with id `id` as xdotool reports them;
// zeros for what it did not report.
Rect geometry_of_window(const std::string& id);

struct Rgb {
    unsigned char r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Whether both pictures are of one size and equal in every pixel; the bytes
// that pad a row do not count.
bool same_pixels(GdkPixbuf* a, GdkPixbuf* b);

// A picture of an area of the test display as the X server holds it; not
// valid() when the area could not be read.
class Shot {
public:
    explicit Shot(const Rect& area);
    Shot(const Shot&) = delete;
    Shot& operator=(const Shot&) = delete;
    Shot(Shot&&) noexcept = default;
    Shot& operator=(Shot&&) noexcept = default;

    [[nodiscard]] bool valid() const { return static_cast<bool>(pixbuf_); }
    [[nodiscard]] int width() const { return area_.width; }
    [[nodiscard]] int height() const { return area_.height; }

    // The colour at picture point (x, y); the picture must be valid.
    [[nodiscard]] Rgb at(int x, int y) const;
    // The mean brightness (0 to 255); the picture must be valid.
    [[nodiscard]] double mean_brightness() const;
    // Whether both pictures are valid, of one size and equal in every pixel.
    [[nodiscard]] bool same_as(const Shot& other) const;
    // Whether both pictures are valid, of one size and equal in every pixel
    // of `area` (picture coordinates, clipped to the picture).
    [[nodiscard]] bool same_within(const Shot& other, const Rect& area) const;
    // Saves the picture as PNG at `png` (for a person to look at); nothing
    // when it is not valid or cannot be written.
    void save(const std::filesystem::path& png) const;

private:
    Rect area_;
    GObjectRef<GdkPixbuf> pixbuf_;
};

} // namespace velk::shell::testing
