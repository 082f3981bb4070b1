// The real page in the real window: the German demo flow drawn as a diagram in
// the dark theme, checked in the page and in a screenshot of the window.

#include "window_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velk::shell::testing {
namespace {

using Result = std::expected<std::string, std::string>;

// Chooses the demo flow in the picker as a user would and answers what the
// diagram then shows.
constexpr const char* choose_demo_flow = R"js(
const select = document.getElementById('flowSelect');
const option = await until(() => [...select.options].find((o) => o.textContent === 'hello-velk'));
if (!option) return 'no hello-velk in ' + [...select.options].map((o) => o.textContent).join(',');
select.value = option.value;
select.dispatchEvent(new Event('change'));
if (!await until(() => document.querySelectorAll('#diagramSection .flow-node').length === 6)) return 'no diagram';
const texts = (selector) => [...document.querySelectorAll(selector)].map((node) => node.textContent);
// A list keeps its order through the web view's JSON; an object's keys need not.
return [
  document.documentElement.dataset.theme,
  document.documentElement.lang,
  texts('.flow-section-header > text:nth-of-type(3)'),
  texts('.flow-node > text:first-of-type'),
  getComputedStyle(document.querySelector('.flow-node > rect')).fill,
  document.getElementById('stepNavLabel').textContent,
];
)js";

TEST(PageDiagram, TheGermanDemoFlowIsDrawnInTheDarkTheme) {
    TestWindow w("/velk/page", [](app::testing::TempHome& home) {
        app::testing::write_file(home.config_file(), R"({"lang":"de","theme":"dark"})");
    });
    ASSERT_TRUE(w.wait_for_page());
    ASSERT_TRUE(w.wait_for_map());

    const Result shown = run_page_js(w.view(), choose_demo_flow);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_EQ(*shown,
              R"json(["dark","de",["Ausgangswerte","Berechnungen"],)json"
              R"json(["▸ Engine benennen","▸ Version setzen","▸ Werte bereitstellen",)json"
              R"json("▸ Werte summieren","▸ Werte zählen","▸ Ergebnis zusammenstellen"],)json"
              R"json("rgb(30, 42, 58)","Element –/6"])json");

    const auto deviation = screenshot(w.window(), "/tmp/velk-window-diagram.png");
    ASSERT_TRUE(deviation.has_value()) << deviation.error();
    EXPECT_GT(*deviation, 10.0) << "the window looks blank; see /tmp/velk-window-diagram.png";
}

} // namespace
} // namespace velk::shell::testing
