// The window tests' main: an Xvfb of their own, GTK on it, then the tests.

#include "run_app.hpp"
#include "velk/base/json/json_reader.hpp"
#include "window_test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program. It is passed on so that Xvfb starts with our
// environment.
extern char** environ;

namespace velk::shell::testing {
namespace {

// Empty until XvfbEnvironment::SetUp has read the number; the number 12 becomes ":12".
std::string display_name;

// Xvfb on a display number it picks itself (-displayfd), so that test
// programs running side by side never collide.
class XvfbEnvironment final : public ::testing::Environment {
public:
    // Runs once, before the first test; after a fatal failure here gtest runs no test at all.
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both pipe ends close on exec, but the copy dup2 makes does not, so descriptor 3 is the
        // only pipe end Xvfb inherits.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A screen large enough for a 1200 by 800 window at scale 2.
        const char* argv[] = {"Xvfb", "-displayfd", "3",   "-screen",  "0",    "2800x1900x24",
                              "-br",  "-nolisten",  "tcp", "-noreset", nullptr};
        const int spawned =
            posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // posix_spawnp returns the error number itself and does not report through errno.
        if (spawned != 0) {
            ::close(fds[0]);
            FAIL() << "cannot start Xvfb (install the xvfb package): " << std::strerror(spawned);
        }
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline && !number.ends_with('\n')) {
            // Waits at most 100 ms at a time, so the deadline is checked again even when nothing
            // arrives.
            if (::poll(&pfd, 1, 100) <= 0)
                continue;
            char buffer[32];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            // Zero means that the write end is closed everywhere: we closed ours above, so this
            // comes when Xvfb ends without a report, and the wait need not run to its deadline.
            if (n <= 0)
                break;
            // The number may come in pieces, such as "1" and then "2\n"; only the newline shows
            // that it is complete.
            number.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        ASSERT_TRUE(number.ends_with('\n')) << "Xvfb did not report its display";
        number.pop_back();
        display_name = ":" + number;
        ::setenv("DISPLAY", display_name.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("GDK_BACKEND", "x11", 1);
        // No accessibility bus in a test container.
        ::setenv("NO_AT_BRIDGE", "1", 1);
        // Has to follow the environment changes above, because GTK chooses its backend and display
        // from them.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK cannot open " << display_name;
        register_shell_resources();
        velk_test_pages_register_resource();
    }

    void TearDown() override {
        // The check matters: kill with -1 would signal every process we may signal. Waiting
        // afterwards reaps the server.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

} // namespace

const std::string& test_display() {
    return display_name;
}

} // namespace velk::shell::testing

// InitGoogleTest comes first so that --gtest_filter is taken from the command line; run_self_with
// relies on it when it starts this program again. gtest owns and deletes the environment object.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new velk::shell::testing::XvfbEnvironment);
    return RUN_ALL_TESTS();
}
