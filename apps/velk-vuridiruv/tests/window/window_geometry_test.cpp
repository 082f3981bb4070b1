// The window's remembered geometry: the throttle and the pixel conversion as
// arithmetic, then the real window on the test display.

#include "velk/app/config.hpp"
#include "window_geometry.hpp"
#include "window_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>

namespace velk::shell::testing {
namespace {

using app::WindowConfig;

// Resize events 100 ms apart starting 1 s after the last save (at 10 s), a
// clock set back, and a close 1 ms after a save.
TEST(GeometryThrottle, SavesAtMostOncePer400MillisecondsAndAlwaysOnClose) {
    struct Step {
        WindowEvent event;
        std::uint64_t now_ms;
        bool saved;
        std::uint64_t last_after;
    };
    const Step steps[] = {
        {WindowEvent::Resized, 10'000, true, 10'000},
        {WindowEvent::Resized, 11'000, true, 11'000},
        {WindowEvent::Resized, 11'100, false, 11'000},
        {WindowEvent::Moved, 11'200, false, 11'000},
        {WindowEvent::Resized, 11'300, false, 11'000},
        {WindowEvent::Resized, 11'400, true, 11'400},
        {WindowEvent::CloseRequested, 11'401, true, 11'400},
        {WindowEvent::Other, 20'000, false, 11'400},
        // The clock set back before the last save: nothing until it passed it by 400 ms.
        {WindowEvent::Moved, 5'000, false, 11'400},
        {WindowEvent::Moved, 11'799, false, 11'400},
        {WindowEvent::CloseRequested, 5'000, true, 11'400},
        {WindowEvent::Moved, 11'800, true, 11'800},
    };
    GeometryThrottle throttle;
    EXPECT_EQ(throttle.last_save_ms(), 0u);
    for (const Step& step : steps) {
        EXPECT_EQ(throttle.admit(step.event, step.now_ms), step.saved) << "at " << step.now_ms;
        EXPECT_EQ(throttle.last_save_ms(), step.last_after) << "at " << step.now_ms;
    }
}

TEST(GeometryThrottle, EventsRightAfterStartAreHeldUntil400Milliseconds) {
    GeometryThrottle throttle;
    EXPECT_FALSE(throttle.admit(WindowEvent::Resized, 399));
    EXPECT_TRUE(throttle.admit(WindowEvent::Resized, 400));
}

TEST(GeometryClock, MillisecondsSince1970) {
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    EXPECT_EQ(unix_time_ms(epoch), 0u);
    EXPECT_EQ(unix_time_ms(epoch + seconds(2) + nanoseconds(999'999)), 2000u);
    EXPECT_EQ(unix_time_ms(epoch + seconds(2) + nanoseconds(1'999'999)), 2001u);
    EXPECT_EQ(unix_time_ms(epoch - milliseconds(5)), 0u);
}

TEST(LogicalGeometry, DividesByTheScaleTruncatesAndClamps) {
    const WindowConfig saved{.width = 1, .height = 2, .x = std::nullopt, .y = 7};
    EXPECT_EQ(logical_geometry(saved, {1500, 900, -10, 5}, 1.5),
              (WindowConfig{.width = 1000, .height = 600, .x = -6, .y = 3}));
    EXPECT_EQ(logical_geometry(saved, {1201, 801, 3, -3}, 2.0),
              (WindowConfig{.width = 600, .height = 400, .x = 1, .y = -1}));
    EXPECT_EQ(logical_geometry(
                  saved, {4'000'000'000u, 10, std::numeric_limits<std::int32_t>::min(), 1}, 0.5),
              (WindowConfig{.width = 4'294'967'295u,
                            .height = 20,
                            .x = std::numeric_limits<std::int32_t>::min(),
                            .y = 2}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(logical_geometry(saved, {10, 10, 10, 10}, nan),
              (WindowConfig{.width = 0, .height = 0, .x = 0, .y = 0}));
}

// --- the real window -------------------------------------------------------

// Stores a configuration with `window` before the window is built.
TestWindow::Prepare save_window(WindowConfig window) {
    return [window](app::testing::TempHome& home) {
        app::VelkConfig config;
        config.window = window;
        ASSERT_TRUE(app::store_config(home.env(), config).has_value());
    };
}

WindowConfig saved_window(const TestWindow& w) {
    return app::load_config(const_cast<TestWindow&>(w).home.env()).window;
}

// The window's geometry once `wanted` holds for it (GTK learns the X
// server's answer to a size or place request some events later, later still
// on a loaded machine), else as it is when the wait gives up.
Geometry geometry_when(const TestWindow& w, const std::function<bool(const Geometry&)>& wanted) {
    run_until([&] { return wanted(geometry_of(w.window())); });
    return geometry_of(w.window());
}

Geometry geometry_once(const TestWindow& w, const Geometry& expected) {
    return geometry_when(w, [&](const Geometry& g) { return g == expected; });
}

Geometry size_once(const TestWindow& w, int width, int height) {
    return geometry_when(w,
                         [&](const Geometry& g) { return g.width == width && g.height == height; });
}

bool saved_matches(const TestWindow& w, const WindowConfig& expected) {
    return run_until([&] { return saved_window(w) == expected; }, patience);
}

TEST(WindowGeometry, FirstStartOpensAt1200By800AndTheFirstMoveSavesAllFourMembers) {
    TestWindow w;
    ASSERT_TRUE(w.wait_for_map());
    const Geometry g = size_once(w, 1200, 800);
    EXPECT_EQ(g.width, 1200);
    EXPECT_EQ(g.height, 800);
    EXPECT_FALSE(std::filesystem::exists(w.home.config_file()));

    gtk_window_move(w.window(), 50, 60);
    EXPECT_TRUE(saved_matches(w, {.width = 1200, .height = 800, .x = 50, .y = 60}))
        << std::filesystem::exists(w.home.config_file());
}

TEST(WindowGeometry, TheMinimumSizeHolds) {
    TestWindow w;
    ASSERT_TRUE(w.wait_for_map());
    gtk_window_resize(w.window(), 300, 200);
    ASSERT_TRUE(run_until([&] { return geometry_of(w.window()).width != 1200; }, patience));
    const Geometry g = size_once(w, min_window_width, min_window_height);
    EXPECT_EQ(g.width, min_window_width);
    EXPECT_EQ(g.height, min_window_height);
}

TEST(WindowGeometry, ASavedSizeAndPositionAreRestored) {
    TestWindow w("/velk/test-page", save_window({.width = 1000, .height = 700, .x = 40, .y = 30}));
    ASSERT_TRUE(w.wait_for_map());
    EXPECT_EQ(geometry_once(w, {1000, 700, 40, 30}), (Geometry{1000, 700, 40, 30}));
}

TEST(WindowGeometry, APositionWithOneCoordinateIsNotApplied) {
    TestWindow w("/velk/test-page",
                 save_window({.width = 950, .height = 650, .x = 333, .y = std::nullopt}));
    ASSERT_TRUE(w.wait_for_map());
    const Geometry g = size_once(w, 950, 650);
    EXPECT_EQ(g.width, 950);
    EXPECT_EQ(g.height, 650);
    EXPECT_NE(g.x, 333);
}

TEST(WindowGeometry, ACloseRequestSavesWithoutTheThrottle) {
    TestWindow w;
    ASSERT_TRUE(w.wait_for_map());
    // A throttled save stamped an hour ahead: the resizes below are held
    // however long they take to arrive (nothing is saved until the clock has
    // passed the stamp by 400 ms).
    constexpr std::uint64_t an_hour_ms = 60 * 60 * 1000;
    ASSERT_TRUE(w.shell->throttle().admit(
        WindowEvent::Resized, unix_time_ms(std::chrono::system_clock::now()) + an_hour_ms));
    const std::uint64_t throttled_at = w.shell->throttle().last_save_ms();
    gtk_window_resize(w.window(), 1111, 777);
    ASSERT_TRUE(run_until([&] { return geometry_of(w.window()).width == 1111; }, patience));
    EXPECT_FALSE(std::filesystem::exists(w.home.config_file()));

    const Geometry before_close = geometry_of(w.window());
    gtk_window_close(w.window());
    ASSERT_TRUE(run_until([&] { return w.shell->window() == nullptr; }, patience));
    const WindowConfig saved = saved_window(w);
    EXPECT_EQ(saved, (WindowConfig{
                         .width = 1111, .height = 777, .x = before_close.x, .y = before_close.y}));
    EXPECT_EQ(w.shell->throttle().last_save_ms(), throttled_at);
}

TEST(WindowGeometry, AnUnwritableConfigurationIsIgnored) {
    TestWindow w;
    ASSERT_TRUE(w.wait_for_map());
    // A file where the configuration folder belongs.
    app::testing::write_file(w.home.path() / ".velk", "not a folder");
    gtk_window_move(w.window(), 70, 80);
    pump_for(300ms);
    gtk_window_close(w.window());
    EXPECT_TRUE(run_until([&] { return w.shell->window() == nullptr; }, patience));
}

// At GDK_SCALE=2 a saved size and position come back in logical pixels and
// are saved again as logical pixels. GTK reads the scale once when it starts,
// so the check runs in a child process of this program.
TEST(WindowGeometry, ScaleTwoRoundTrips) {
    if (std::getenv("VELK_WINDOW_TEST_SCALED") == nullptr) {
        const int status = run_self_with("WindowGeometry.ScaleTwoRoundTrips",
                                         {"GDK_SCALE=2", "VELK_WINDOW_TEST_SCALED=1"});
        EXPECT_EQ(status, 0)
            << "the scaled run failed; run it with VELK_WINDOW_TEST_SCALED=1 GDK_SCALE=2";
        return;
    }
    TestWindow w("/velk/test-page", save_window({.width = 1000, .height = 700, .x = 40, .y = 30}));
    ASSERT_TRUE(w.wait_for_map());
    ASSERT_EQ(gtk_widget_get_scale_factor(GTK_WIDGET(w.window())), 2);
    EXPECT_EQ(geometry_once(w, {1000, 700, 40, 30}), (Geometry{1000, 700, 40, 30}));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window()));
    // The X server sees twice as many pixels.
    EXPECT_EQ(gdk_window_get_width(gdk_window) * gdk_window_get_scale_factor(gdk_window), 2000);

    gtk_window_resize(w.window(), 900, 640);
    ASSERT_TRUE(run_until([&] { return geometry_of(w.window()).width == 900; }, patience));
    gtk_window_close(w.window());
    ASSERT_TRUE(run_until([&] { return w.shell->window() == nullptr; }, patience));
    EXPECT_EQ(app::load_config(w.home.env()).window,
              (WindowConfig{.width = 900, .height = 640, .x = 40, .y = 30}));
}

} // namespace
} // namespace velk::shell::testing
