// The web view shows only our page: other origins are refused, links meant
// for a new window go to the desktop's handler, the window title follows the
// page, and a page whose web process died is loaded again.

#include "window_test_support.hpp"

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace velk::shell::testing {
namespace {

using Result = std::expected<std::string, std::string>;

// The processes below this one whose command name begins with `name`.
std::vector<pid_t> descendants_named(const std::string& name) {
    std::map<pid_t, std::pair<pid_t, std::string>> processes; // pid -> parent, name
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
            continue;
        const pid_t pid = std::stoi(line.substr(0, open));
        const pid_t parent = std::stoi(line.substr(line.find(' ', close + 2) + 1));
        processes[pid] = {parent, line.substr(open + 1, close - open - 1)};
    }
    std::vector<pid_t> found;
    for (const auto& [pid, process] : processes) {
        if (!process.second.starts_with(name))
            continue;
        for (pid_t up = process.first; up > 1 && processes.contains(up); up = processes[up].first) {
            if (up == ::getpid()) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

class WindowSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(w.wait_for_page());
        ASSERT_TRUE(w.wait_for_map());
        ASSERT_EQ(js("window.__marker = 42; return true;"), Result("true"));
    }

    Result js(const std::string& body) { return run_js(w.view(), body); }

    // The same document still shows: nothing navigated away or reloaded.
    bool still_our_page() {
        return js("return location.href + ' ' + window.__marker;") ==
               Result("\"velk://app/index.html 42\"");
    }

    // A click with the primary button at (x, y) of the web view, delivered to
    // it as GTK delivers pointer events (press, then release).
    void click(int x, int y, GdkModifierType modifiers = static_cast<GdkModifierType>(0)) {
        for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            const auto held = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
            send_pointer_event(w.view(), type, x, y,
                               static_cast<GdkModifierType>(modifiers | held));
        }
    }

    TestWindow w;
};

TEST_F(WindowSafetyTest, NavigatingToAnotherOriginIsRefused) {
    for (const char* target : {"https://example.com/", "file:///etc/passwd", "about:blank",
                               "velk://other/index.html", "data:text/html,<b>x</b>"}) {
        ASSERT_TRUE(js(std::string("location.href = '") + target + "'; return true;").has_value());
        pump_for(300ms);
        EXPECT_TRUE(still_our_page()) << target;
    }
    EXPECT_EQ(js("return window.open('https://example.com/') === null;"), Result("true"));
    pump_for(200ms);
    EXPECT_TRUE(w.opened_externally.empty());
}

TEST_F(WindowSafetyTest, ALinkForANewWindowGoesToTheDesktopHandler) {
    click(20, 20);
    ASSERT_TRUE(run_until([&] { return !w.opened_externally.empty(); }, patience));
    EXPECT_EQ(w.opened_externally, std::vector<std::string>{"https://example.com/docs"});
    EXPECT_TRUE(still_our_page());
}

TEST_F(WindowSafetyTest, APlainLinkIsRefusedUnlessCtrlIsHeld) {
    click(20, 80);
    pump_for(500ms);
    EXPECT_TRUE(w.opened_externally.empty());
    EXPECT_TRUE(still_our_page());

    click(20, 80, GDK_CONTROL_MASK);
    ASSERT_TRUE(run_until([&] { return !w.opened_externally.empty(); }, patience));
    EXPECT_EQ(w.opened_externally, std::vector<std::string>{"https://example.com/plain"});
    EXPECT_TRUE(still_our_page());
}

TEST_F(WindowSafetyTest, TheWindowTitleFollowsTheDocumentTitle) {
    EXPECT_STREQ(gtk_window_get_title(w.window()), "Bridge Test Page");
    ASSERT_TRUE(js("document.title = 'Flow \"A\" <b>'; return true;").has_value());
    EXPECT_TRUE(
        run_until([&] { return std::string(gtk_window_get_title(w.window())) == "Flow \"A\" <b>"; },
                  patience));
    ASSERT_TRUE(js("document.title = ''; return true;").has_value());
    EXPECT_TRUE(run_until(
        [&] { return std::string(gtk_window_get_title(w.window())) == "VELK Reader"; }, patience));
}

TEST_F(WindowSafetyTest, APageWhoseWebProcessDiedIsLoadedAgain) {
    // Twice in a row: the second restart follows the first closely and waits.
    for (int kill_count = 1; kill_count <= 2; ++kill_count) {
        const std::vector<pid_t> pages = descendants_named("WebKitWebProces");
        ASSERT_EQ(pages.size(), 1U) << "kill " << kill_count;
        ASSERT_EQ(::kill(pages.front(), SIGKILL), 0);
        EXPECT_TRUE(run_until(
            [&] {
                return run_js(w.view(), "return location.href + ' ' + typeof window.__marker;",
                              1s) == Result("\"velk://app/index.html undefined\"");
            },
            patience))
            << "kill " << kill_count;
        ASSERT_TRUE(w.wait_for_page());
        ASSERT_EQ(js("window.__marker = 42; return true;"), Result("true"));
    }
}

TEST_F(WindowSafetyTest, TheBridgeIsOnlyInTheTopFrame) {
    // Frames load only the page's own files; an empty one gets no bridge of its own.
    EXPECT_EQ(js("const f = document.createElement('iframe'); document.body.append(f);"
                 " await new Promise((r) => setTimeout(r, 100));"
                 " return typeof f.contentWindow.velkHost;"),
              Result("\"undefined\""));
}

} // namespace
} // namespace velk::shell::testing
