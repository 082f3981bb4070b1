// The real page in the real window at start: its header and empty state in the
// configured language, checked in the page and in a screenshot of the window.

#include "window_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velk::shell::testing {
namespace {

using Result = std::expected<std::string, std::string>;

// What the header and the empty diagram say once the page has started.
constexpr const char* read_start_state = R"js(
const text = (selector) => document.querySelector(selector).textContent.trim();
return [
  document.documentElement.lang,
  document.title,
  text('#appTitle'),
  text('#runBtn'),
  document.getElementById('runBtn').disabled,
  text('#flowSelect option[value=""]'),
  text('.diagram-empty'),
  text('#trailEmpty'),
];
)js";

TEST(PageStart, HeaderAndEmptyStateInTheConfiguredLanguage) {
    struct Case {
        const char* lang;
        const char* config;
        const char* expected;
    };
    const Case cases[] = {
        {"en", R"({"lang":"en"})",
         R"json(["en","VELK Reader","VELK Reader","Run flow",true,"Select flow…",)json"
         R"json("Pick a flow from the selector.","No trail yet"])json"},
        {"de", R"({"lang":"de"})",
         R"json(["de","VELK Reader","VELK Reader","Flow ausführen",true,"Flow wählen…",)json"
         R"json("Wähle einen Flow aus dem Picker.","Noch kein Trail"])json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        TestWindow w("/velk/page", [&](app::testing::TempHome& home) {
            app::testing::write_file(home.config_file(), c.config);
        });
        ASSERT_TRUE(w.wait_for_page());
        ASSERT_TRUE(w.wait_for_map());

        const Result shown = run_page_js(w.view(), read_start_state);
        ASSERT_TRUE(shown.has_value()) << shown.error();
        EXPECT_EQ(*shown, c.expected);
        EXPECT_STREQ(gtk_window_get_title(w.window()), "VELK Reader");

        const std::string png = std::string("/tmp/velk-window-start-") + c.lang + ".png";
        const auto deviation = screenshot(w.window(), png);
        ASSERT_TRUE(deviation.has_value()) << deviation.error();
        EXPECT_GT(*deviation, 10.0) << "the window looks blank; see " << png;
    }
}

} // namespace
} // namespace velk::shell::testing
