#pragma once

// The window "main": title "VELK Reader" (then the page's document title),
// at least 880 by 600 logical pixels, the saved size (1200 by 800 on a first
// start) and the saved position when both coordinates are known; the native
// menu above the web view that shows our page; the page bridge, file drops
// and the navigation policy. Resizes and moves are saved at most once per
// 400 ms, a close request always.

#include "native_menu.hpp"
#include "page_bridge.hpp"
#include "page_events.hpp"
#include "page_restart.hpp"
#include "velk/app/app.hpp"
#include "window_geometry.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::shell {

inline constexpr std::string_view product_name = "VELK Reader";
inline constexpr int min_window_width = 880;
inline constexpr int min_window_height = 600;
// The declared size, replaced at once by the saved one (setup_app).
inline constexpr int declared_window_width = 900;
inline constexpr int declared_window_height = 600;

// How a window is made; the program uses the defaults.
struct ShellOptions {
    // The resource folder that "velk://app/" serves.
    std::string page_root = "/velk/page";
    // Hands an address to the desktop's default handler (links meant for a
    // new window); none uses GIO.
    std::function<void(const std::string& uri)> open_externally;
    // After each command answer reached the page.
    std::function<void()> after_answer;
    // Scripts added after the bridge, for the top frame at document end.
    std::vector<std::string> extra_scripts;
    // The page's console messages on standard output.
    bool console_to_stdout = false;
    // A flow file handed to the program (its command line): run_app puts it
    // into the app's pending-open slot, which the page takes once at its
    // start and opens like a dropped file.
    std::optional<std::string> open_at_start;
};

// Applies the saved geometry to `window` while the program starts: the inner size
// from load_config (the defaults on a first start) and the outer position
// when both x and y are present. Never fails.
void setup_app(GtkWindow* window, const app::AppEnv& env);

// Saves the window's geometry for `event` when `throttle` admits it at
// `now_ms`: the inner size and outer position in physical pixels divided by
// the scale factor replace the window members of load_config's record, which
// is stored whole. A failed store is dropped silently.
void on_window_event(GtkWindow* window, WindowEvent event, GeometryThrottle& throttle,
                     const app::AppEnv& env, std::uint64_t now_ms);

class MainWindow {
public:
    // Builds the window for `app` (whose EventSink is `events`): builds the
    // app's menu, the native menu, the web view with the bridge, and applies
    // the saved geometry. Nothing is shown yet. Fails with "the host bridge
    // script is missing from the resources".
    [[nodiscard]] static std::expected<std::unique_ptr<MainWindow>, std::string>
    create(app::App& app, PageEvents& events, ShellOptions options);

    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Shows the window and loads the page.
    void show();

    // Null once the window was destroyed.
    [[nodiscard]] GtkWindow* window() const noexcept { return window_; }
    [[nodiscard]] WebKitWebView* web_view() const noexcept { return view_; }
    [[nodiscard]] NativeMenu& menu() noexcept { return *menu_; }
    [[nodiscard]] GeometryThrottle& throttle() noexcept { return throttle_; }

private:
    MainWindow(app::App& app, PageEvents& events, ShellOptions options);
    std::expected<void, std::string> build();
    void activate(const app::MenuNodeHandle& node);
    void predefined(std::string_view id);
    void window_event(WindowEvent event);
    void window_destroyed();

    static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);

    app::App& app_;
    PageEvents& events_;
    ShellOptions options_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<NativeMenu> menu_;
    std::unique_ptr<PageBridge> bridge_;
    GeometryThrottle throttle_;
    PageRestartPacing restarts_;
    PhysicalGeometry last_seen_{};
};

} // namespace velk::shell
