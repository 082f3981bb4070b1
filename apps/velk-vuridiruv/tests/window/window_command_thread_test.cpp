// Commands that read large files do not hold the window: while a large flow
// opens, the main loop turns, the page is answered, and the page's calls
// still take effect and come back in the order it made them.

#include "window_test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velk::shell::testing {
namespace {

namespace fs = std::filesystem;
using Result = std::expected<std::string, std::string>;

// A flow language file of about `bytes` bytes: labelled values, a milestone
// every 500 of them.
// A flow of `bytes` bytes whose steps stay below the number the window
// shows: each step holds a long text.
void write_large_flow(const fs::path& path, std::size_t bytes) {
    std::string text = "flow big 1.0.0\n  schemaVersion 1\n\n";
    const std::string filler(900, 'x');
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (i % 500 == 0)
            text += fmt::format("milestone \"Teil {}\" m{}\n\n", i / 500, i);
        text += fmt::format("set v{} = {{\"n\": {}, \"tags\": [\"a\", \"{}\"]}}\n"
                            "  label \"Wert {} der langen Liste\"\n\n",
                            i, i, filler, i);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

gboolean count_tick(gpointer ticks) {
    ++*static_cast<int*>(ticks);
    return G_SOURCE_CONTINUE;
}

TEST(CommandThreadTest, TheWindowKeepsWorkingWhileALargeFlowOpens) {
    TestWindow page;
    ASSERT_TRUE(page.wait_for_page()) << "the test page did not load";
    const fs::path flow = page.home.path() / "big.velm";
    write_large_flow(flow, 16'000'000);

    int ticks = 0;
    const guint ticker = g_timeout_add(5, count_tick, &ticks);
    // Not awaited: the promises settle while the test looks on. The second
    // call is sent while the first is still going.
    ASSERT_EQ(
        run_js(page.view(),
               fmt::format("window.__open = null; window.__order = [];"
                           " velkHost.invoke('open_flow', {{path: '{}'}}).then("
                           "   (view) => {{ __open = view.id; __order.push('open'); }},"
                           "   (e) => {{ __open = 'error ' + e; }});"
                           " velkHost.invoke('set_close_flow_enabled', {{enabled: false}}).then("
                           "   () => __order.push('close'));"
                           " return true;",
                           flow.string())),
        Result("true"));
    const int ticks_at_call = ticks;
    ASSERT_TRUE(run_until([&] { return ticks >= ticks_at_call + 3; }, 60s))
        << "the main loop stands still";
    // Answered by the page while the flow is still being read and built.
    EXPECT_EQ(run_js(page.view(), "return window.__open;"), Result("null"));

    ASSERT_TRUE(run_until(
        [&] { return run_js(page.view(), "return window.__order.length;") == Result("2"); }, 120s))
        << run_js(page.view(), "return window.__open;").value_or("?");
    g_source_remove(ticker);
    EXPECT_EQ(run_js(page.view(), "return window.__open;"), Result("\"big\""));
    EXPECT_EQ(run_js(page.view(), "return window.__order;"), Result(R"(["open","close"])"));
    // The open enabled the flow's menu items, the call made after it turned
    // close-flow off again.
    EXPECT_TRUE(gtk_widget_get_sensitive(page.shell->menu().item_widget("save")));
    EXPECT_FALSE(gtk_widget_get_sensitive(page.shell->menu().item_widget("close_flow")));
}

} // namespace
} // namespace velk::shell::testing
