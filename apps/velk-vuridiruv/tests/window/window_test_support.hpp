#pragma once

// What the window tests share: an Xvfb display started by the test program
// itself (on a free display number, stopped at the end), GTK set up on it,
// a main-loop wait with a deadline, JavaScript run in the page, and a test
// window that shows a test page over the real shell.

#include "main_window.hpp"
#include "page_events.hpp"
#include "temp_home.hpp"
#include "velk/app/app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Defined by the test page bundle (tests/window/pages).
void velk_test_pages_register_resource();

namespace velk::shell::testing {

using namespace std::chrono_literals;

// How long a window test waits for what it needs (a window, a page, a
// picture, a file) before it gives up. Only a real hang takes that long,
// however loaded the machine: the waits end as soon as the thing is there.
inline constexpr std::chrono::milliseconds patience = 90s;

// Runs the default main loop until `done` holds or `timeout` passes; whether
// `done` held.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = patience);

// Runs the main loop for `duration`.
void pump_for(std::chrono::milliseconds duration);

// Runs `body` as the body of an async function in the page and gives the
// JSON text of its result (awaited), or the exception's message.
std::expected<std::string, std::string> run_js(WebKitWebView* view, const std::string& body,
                                               std::chrono::milliseconds timeout = patience);

// Runs `body` like run_js in the real page once it is ready, with
// `until(check)` at hand: it calls `check` every 25 ms until it gives a truthy
// value and gives that, or null once `patience` has passed. The page's answer
// is the string 'page not ready' when it did not get ready in that time; the
// errors are run_js's. The default `timeout` leaves room for a body that
// waits for several things in turn.
std::expected<std::string, std::string> run_page_js(WebKitWebView* view, const std::string& body,
                                                    std::chrono::milliseconds timeout = 3 *
                                                                                        patience);

// A window over the real shell with its own home directory and event sink.
struct TestWindow {
    using Prepare = std::function<void(app::testing::TempHome& home)>;

    // `page_root` "/velk/test-page" is the test page; "/velk/page" the real
    // one. `prepare` runs before the window is built (to store a configuration).
    explicit TestWindow(std::string page_root = "/velk/test-page", const Prepare& prepare = {});
    ~TestWindow();

    // Waits until the page finished loading and (for the test page) its module ran.
    bool wait_for_page(std::chrono::milliseconds timeout = patience);
    // Waits until the window is mapped and its size settled.
    bool wait_for_map(std::chrono::milliseconds timeout = patience);

    [[nodiscard]] GtkWindow* window() const { return shell->window(); }
    [[nodiscard]] WebKitWebView* view() const { return shell->web_view(); }

    app::testing::TempHome home;
    PageEvents events;
    app::App app;
    std::vector<std::string> opened_externally;
    std::unique_ptr<MainWindow> shell;
    std::string page_root;
};

// The window's inner size and outer position in logical pixels.
struct Geometry {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    bool operator==(const Geometry&) const = default;
};
Geometry geometry_of(GtkWindow* window);

// Runs this test program again with only `test` (a gtest filter) and the
// extra environment entries ("NAME=value"); its exit status (128 plus the
// signal's number when a signal ended it), or -1 when it could not start or
// took longer than a minute (it is then killed).
int run_self_with(const std::string& test, const std::vector<std::string>& extra_env);

// The DISPLAY of the test program's Xvfb (":N").
const std::string& test_display();

// Delivers a pointer event to `view` at (x, y) of its window as GTK delivers
// one: a GDK_MOTION_NOTIFY, or a GDK_BUTTON_PRESS or GDK_BUTTON_RELEASE of the
// primary button, with `state` as modifier and button state; then lets the
// main loop handle it for 30 ms.
void send_pointer_event(WebKitWebView* view, GdkEventType type, int x, int y,
                        GdkModifierType state);

// Takes a screenshot of `window` after letting painting catch up, saves it as
// PNG at `png_path` (for a person to look at) and gives the standard deviation
// of its brightness: a blank or one-colour window stays near 0, boxes and
// texts lift it well above 10. An error text when no picture could be taken.
std::expected<double, std::string> screenshot(GtkWindow* window, const std::string& png_path);

} // namespace velk::shell::testing
