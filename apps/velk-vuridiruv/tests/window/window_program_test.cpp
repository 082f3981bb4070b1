// The program itself: its failed start without a display or with a command
// line it does not take, its window on the test display, seen from outside
// in a screenshot, and the environment it leaves to the programs it opens.

#include "glib_ptr.hpp"
#include "process_environment.hpp"
#include "program_driver.hpp"
#include "window_test_support.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace velk::shell::testing {
namespace {

TEST(Program, WithoutADisplayItExitsWith101AndSaysWhy) {
    app::testing::TempHome home;
    const auto errors = home.path() / "stderr.txt";
    Program program(
        {.environment = child_environment({"DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND", "HOME"},
                                          {"HOME=" + home.path().string()}),
         .stderr_file = errors});
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.wait(patience), 101);
    const std::string text = app::testing::read_file(errors);
    EXPECT_TRUE(text.starts_with("error while building velk-vuridiruv")) << text;
    EXPECT_FALSE(std::filesystem::exists(home.config_file()));
}

// A command line it does not take ends it before it looks for a display:
// exit status 2 and one line naming the fault and the usage, not the 101 of a
// missing display.
TEST(Program, ACommandLineItDoesNotTakeEndsItWithItsUsageBeforeAnyWindow) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"a.velm", "b.velm"}, "velk-vuridiruv: one file at most, not 2"},
        {{"--verbose"}, "velk-vuridiruv: unknown option --verbose"},
    };
    for (const auto& [arguments, fault] : cases) {
        app::testing::TempHome home;
        const auto errors = home.path() / "stderr.txt";
        Program program(
            {.arguments = arguments,
             .environment = child_environment({"DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND", "HOME"},
                                              {"HOME=" + home.path().string()}),
             .stderr_file = errors});
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.wait(patience), 2) << fault;
        EXPECT_EQ(app::testing::read_file(errors), fault + "; usage: velk-vuridiruv [FILE.velm]\n");
    }
}

// The bounding box of the pixels that are not black (the root window of the
// test display is black), and the standard deviation of their brightness.
struct Picture {
    int left = 0, top = 0, right = -1, bottom = -1;
    double deviation = 0;
};

Picture look_at(GdkPixbuf* shot) {
    Picture p{gdk_pixbuf_get_width(shot), gdk_pixbuf_get_height(shot), -1, -1, 0};
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    double sum = 0;
    double squares = 0;
    long count = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
            const guchar* px = pixels + y * stride + x * channels;
            const double light = 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
            if (px[0] == 0 && px[1] == 0 && px[2] == 0)
                continue;
            p.left = std::min(p.left, x);
            p.top = std::min(p.top, y);
            p.right = std::max(p.right, x);
            p.bottom = std::max(p.bottom, y);
            sum += light;
            squares += light * light;
            ++count;
        }
    }
    if (count > 0) {
        const double mean = sum / count;
        p.deviation = std::sqrt(std::max(0.0, squares / count - mean * mean));
    }
    return p;
}

// The whole test display as the X server holds it.
GdkPixbuf* screenshot() {
    GdkWindow* root = gdk_get_default_root_window();
    return gdk_pixbuf_get_from_window(root, 0, 0, 1600, 1000);
}

TEST(Program, ItsWindowOpensAt1200By800WithThePageAndMenu) {
    app::testing::TempHome home;
    const auto errors = home.path() / "stderr.txt";
    // Without the user's choices of GL, which the program would keep.
    Program program(
        {.environment = child_environment(
             {"HOME", "GDK_GL", "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS"},
             {"HOME=" + home.path().string()}),
         .stderr_file = errors});
    ASSERT_TRUE(program.started());

    // The window is painted when the area it covers is not one flat colour
    // (the menu bar's text alone lifts the deviation above 2).
    Picture picture;
    GdkPixbuf* shot = nullptr;
    const bool painted = run_until(
        [&] {
            if (shot != nullptr)
                g_object_unref(shot);
            shot = screenshot();
            picture = shot != nullptr ? look_at(shot) : Picture{};
            return picture.right - picture.left + 1 == 1200 &&
                   picture.bottom - picture.top + 1 == 800 && picture.deviation > 2;
        },
        patience);
    ASSERT_NE(shot, nullptr);
    GError* error = nullptr;
    gdk_pixbuf_save(shot, "/tmp/velk-window.png", "png", &error, nullptr);
    if (error != nullptr)
        g_error_free(error);
    g_object_unref(shot);
    EXPECT_TRUE(painted) << "window area " << picture.left << "," << picture.top << " to "
                         << picture.right << "," << picture.bottom << ", brightness deviation "
                         << picture.deviation << "; see /tmp/velk-window.png; errors: "
                         << app::testing::read_file(errors);
    // The window draws without GL: the driver (Mesa's links LLVM) stays in the web process.
    const std::string maps =
        app::testing::read_file("/proc/" + std::to_string(program.pid()) + "/maps");
    EXPECT_EQ(maps.find("_dri.so"), std::string::npos);
    EXPECT_EQ(program.wait(0ms), -1)
        << "the program ended early: " << app::testing::read_file(errors);
    program.terminate();
    EXPECT_NE(program.wait(patience), -1);
}

// What the program sets for its web processes stays with it and never
// overrides the user: a program opened from the page sees the user's
// environment. Runs in a child process of this test program, whose
// environment it may change.
TEST(Program, ProgramsItOpensGetTheUsersEnvironment) {
    if (std::getenv("VELK_WINDOW_TEST_ENVIRONMENT") == nullptr) {
        const int status =
            run_self_with("Program.ProgramsItOpensGetTheUsersEnvironment",
                          {"VELK_WINDOW_TEST_ENVIRONMENT=1", "WEBKIT_DISABLE_DMABUF_RENDERER=0"});
        EXPECT_EQ(status, 0) << "run it with VELK_WINDOW_TEST_ENVIRONMENT=1";
        return;
    }
    g_unsetenv("JSC_useJIT");
    prefer_shared_memory_rendering();
    run_page_scripts_interpreted();
    EXPECT_STREQ(g_getenv("JSC_useJIT"), "0");
    EXPECT_STREQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");

    const auto context = GObjectRef<GAppLaunchContext>::adopt(new_launch_context());
    gchar** opened = g_app_launch_context_get_environment(context.get());
    EXPECT_EQ(g_environ_getenv(opened, "JSC_useJIT"), nullptr);
    EXPECT_STREQ(g_environ_getenv(opened, "WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
    EXPECT_STREQ(g_environ_getenv(opened, "VELK_WINDOW_TEST_ENVIRONMENT"), "1");
    g_strfreev(opened);
}

} // namespace
} // namespace velk::shell::testing
