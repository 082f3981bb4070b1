/*
 * Drives a real window from the test's own thread by turning GLib's default main context in short
 * slices. Nothing in GTK or WebKit moves on while a test merely computes, so every wait goes
 * through run_until, directly or by way of pump_for. A TestWindow builds and shows the shell
 * window; a test then waits for the page and the map before it runs scripts, sends pointer events
 * or takes screenshots. Script results come back through a callback that the same loop dispatches.
 */
#include "window_test_support.hpp"

#include "glib_ptr.hpp"
#include "program_driver.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace velk::shell::testing {

// The condition is checked before the deadline, so one that already holds succeeds even with a
// zero timeout. `done` may turn the loop itself, as run_js does, and the wait can then overrun its
// deadline by as long as that call takes.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // A wake-up every 5 ms, so a condition that changes off the loop is seen.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(5ms);
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    // The extra second keeps the timeout out of play: the condition, not the deadline, is meant to
    // end this wait.
    const auto until = std::chrono::steady_clock::now() + duration;
    run_until([&] { return std::chrono::steady_clock::now() >= until; }, duration + 1s);
}

std::expected<std::string, std::string> run_js(WebKitWebView* view, const std::string& body,
                                               std::chrono::milliseconds timeout) {
    // Shared by the caller and the callback, because the callback may still arrive after run_js
    // has timed out and returned. A local variable would be gone by then.
    struct Outcome {
        bool done = false;
        std::expected<std::string, std::string> result = std::unexpected(std::string("no answer"));
    };
    auto outcome = std::make_shared<Outcome>();
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the heap-allocated shared_ptr passed as user data, so this reference is
            // dropped on every way out of the callback.
            std::unique_ptr<std::shared_ptr<Outcome>> holder(
                static_cast<std::shared_ptr<Outcome>*>(data));
            Outcome& out = **holder;
            GErrorOwner error;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, error.out_param());
            // Null stands for a failed call, including a script that threw; the error then holds
            // the text.
            if (value == nullptr) {
                out.result = std::unexpected(error.message());
            } else {
                // Results are JSON text, so a returned string keeps its quotes: `return 'a'` gives
                // "\"a\"". JSON has no undefined, so that value gets the bare word.
                GCharPtr json(jsc_value_is_undefined(value) ? g_strdup("undefined")
                                                            : jsc_value_to_json(value, 0));
                out.result = std::string(json ? json.get() : "undefined");
                g_object_unref(value);
            }
            out.done = true;
        },
        new std::shared_ptr<Outcome>(outcome));
    if (!run_until([&] { return outcome->done; }, timeout))
        return std::unexpected(std::string("timed out"));
    return outcome->result;
}

// The prelude and the body form one async function, so the body can use `until` and `patienceMs`
// but must not declare them again. A page that never gets ready is not an error here: the result
// is the ordinary value "\"page not ready\"".
std::expected<std::string, std::string> run_page_js(WebKitWebView* view, const std::string& body,
                                                    std::chrono::milliseconds timeout) {
    const std::string prelude = "const patienceMs = " + std::to_string(patience.count()) + ";" +
                                R"js(
const until = async (check) => {
  for (const end = performance.now() + patienceMs; performance.now() < end;) {
    const value = check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  return check() || null;
};
if (!await until(() => document.documentElement.dataset.ready === 'true')) return 'page not ready';
)js";
    return run_js(view, prelude + body, timeout);
}

TestWindow::TestWindow(std::string root, const Prepare& prepare)
    : app(home.env(), events, std::string(product_name)), page_root(std::move(root)) {
    // Runs before the window is created, so files it puts into the home are already there; `app`
    // has been constructed by then.
    if (prepare)
        prepare(home);
    ShellOptions options;
    options.page_root = page_root;
    // Captures this object, which therefore must stay where it is while the shell lives.
    options.open_externally = [this](const std::string& uri) { opened_externally.push_back(uri); };
    options.console_to_stdout = true;
    auto created = MainWindow::create(app, events, std::move(options));
    if (!created)
        throw std::runtime_error(created.error());
    shell = std::move(*created);
    shell->show();
}

TestWindow::~TestWindow() {
    // The shell goes first, while the `app` and `events` it was created with still exist.
    shell.reset();
    // Lets GTK and WebKit finish tearing the window down before the next test.
    pump_for(50ms);
}

bool TestWindow::wait_for_page(std::chrono::milliseconds timeout) {
    const bool loaded = run_until(
        [&] {
            // A view that has not begun to load is not loading either; the address tells that
            // state from a finished load.
            return !webkit_web_view_is_loading(view()) &&
                   webkit_web_view_get_uri(view()) != nullptr;
        },
        timeout);
    if (!loaded)
        return false;
    // Only the test page is asked for its __ready flag; for other roots a finished load is enough.
    if (page_root != "/velk/test-page")
        return true;
    // The deadline starts afresh, so both stages together may take about twice the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // A script that fails or times out compares unequal and is simply tried again.
        if (run_js(view(), "return window.__ready === true;") ==
            std::expected<std::string, std::string>("true"))
            return true;
        pump_for(20ms);
    }
    return false;
}

bool TestWindow::wait_for_map(std::chrono::milliseconds timeout) {
    if (!run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window())); }, timeout))
        return false;
    // The X server's answer to the first size request.
    pump_for(200ms);
    return true;
}

// Starts this same binary with one test selected, so `test` must be the full "Suite.Name". The
// extra variables let that test see that it is the child; the result is the exit status, 0 when it
// passed.
int run_self_with(const std::string& test, const std::vector<std::string>& extra_env) {
    Program self({.path = "/proc/self/exe",
                  .arguments = {"--gtest_filter=" + test},
                  .environment = child_environment({}, extra_env)});
    // A run that takes longer is killed when `self` goes away.
    return self.wait(3 * patience);
}

Geometry geometry_of(GtkWindow* window) {
    Geometry g;
    gtk_window_get_size(window, &g.width, &g.height);
    gtk_window_get_position(window, &g.x, &g.y);
    return g;
}

namespace {

// Brightness runs from 0 to 255, as the weights add up to 1. One flat colour gives 0; half black
// and half white gives a mean of 127.5 and a deviation of 127.5. Black pixels count too.
double brightness_deviation(GdkPixbuf* shot) {
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    double sum = 0;
    double squares = 0;
    long count = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
            // Rows may be padded, so a row starts at a multiple of the stride, not of width times
            // channels.
            const guchar* px = pixels + y * stride + x * channels;
            const double light = 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
            sum += light;
            squares += light * light;
            ++count;
        }
    }
    if (count == 0)
        return 0;
    const double mean = sum / count;
    // For a flat picture rounding can push the difference just below zero, and the square root
    // would be NaN.
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

// A picture of the whole window as it is painted now; empty when there is none.
GObjectRef<GdkPixbuf> picture_of(GtkWindow* window) {
    // A window that is not realized has no GdkWindow yet.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window == nullptr)
        return {};
    return GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_get_from_window(
        gdk_window, 0, 0, gdk_window_get_width(gdk_window), gdk_window_get_height(gdk_window)));
}

} // namespace

void send_pointer_event(WebKitWebView* view, GdkEventType type, int x, int y,
                        GdkModifierType state) {
    GtkWidget* widget = GTK_WIDGET(view);
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
        // gdk_event_free drops a reference to the window, so the event needs one of its own.
        event->motion.window = GDK_WINDOW(g_object_ref(window));
        event->motion.x = x;
        event->motion.y = y;
        event->motion.state = state;
        event->motion.time = GDK_CURRENT_TIME;
    } else {
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        event->button.state = state;
        event->button.time = GDK_CURRENT_TIME;
    }
    gdk_event_set_device(event, pointer);
    // Hands the event straight to the widget, without the X server, so the real pointer stays
    // where it is.
    gtk_widget_event(widget, event);
    gdk_event_free(event);
    pump_for(30ms);
}

std::expected<double, std::string> screenshot(GtkWindow* window, const std::string& png_path) {
    // The web view paints a page change some frames later, later still on a
    // loaded machine: the picture is taken once it stopped changing.
    GObjectRef<GdkPixbuf> shot;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        pump_for(300ms);
        GObjectRef<GdkPixbuf> next = picture_of(window);
        if (!next)
            return std::unexpected("no picture of the window");
        // In the first round there is nothing to compare with, so at least two pictures are taken,
        // 300 ms apart.
        const bool settled = shot && same_pixels(shot.get(), next.get());
        shot = std::move(next);
        // A page that never stops changing is no failure: at the deadline the latest picture is
        // saved.
        if (settled || std::chrono::steady_clock::now() >= deadline)
            break;
    }
    GErrorOwner error;
    if (gdk_pixbuf_save(shot.get(), png_path.c_str(), "png", error.out_param(), nullptr) == FALSE)
        return std::unexpected("the screenshot was not saved: " + error.message());
    return brightness_deviation(shot.get());
}

} // namespace velk::shell::testing
