// The real page in the real window: the demo flow stepped through in step-run
// mode, with its navigation bar, checked in the page and in a screenshot.

#include "window_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velk::shell::testing {
namespace {

using Result = std::expected<std::string, std::string>;

// Chooses the English demo flow, starts the step run and runs two elements
// with the next button, as a user would; answers what the bar then shows.
constexpr const char* step_through_demo_flow = R"js(
const select = document.getElementById('flowSelect');
const option = await until(() => [...select.options].find((o) => o.textContent === 'hello-velk-en'));
if (!option) return 'no hello-velk-en in ' + [...select.options].map((o) => o.textContent).join(',');
select.value = option.value;
select.dispatchEvent(new Event('change'));
if (!await until(() => document.querySelectorAll('#diagramSection .flow-node').length === 6)) return 'no diagram';
document.getElementById('stepRunBtn').click();
const label = () => document.getElementById('stepNavLabel').textContent;
if (!await until(() => label() === 'Element –/6')) return 'no step run: ' + label();
document.getElementById('stepNextBtn').click();
if (!await until(() => label().startsWith('Element 1/6'))) return 'first step not run: ' + label();
document.getElementById('stepNextBtn').click();
if (!await until(() => label().startsWith('Element 2/6'))) return 'second step not run: ' + label();
const shown = (id) => !document.getElementById(id).hidden;
const states = [...document.querySelectorAll('#diagramSection .flow-node')]
  .map((node) => [...node.classList].find((c) => c.startsWith('flow-node-')));
return [
  label().replace(/ · .*/, ''),
  document.getElementById('contextPaneHeader').textContent,
  ['stepNav', 'stepPrevBtn', 'stepNextBtn', 'stepEndBtn', 'stepEditBtn', 'stepResetBtn'].map(shown),
  states,
];
)js";

TEST(PageStepRun, TheDemoFlowIsSteppedWithTheNavigationBarShown) {
    TestWindow w("/velk/page", [](app::testing::TempHome& home) {
        app::testing::write_file(home.config_file(), R"({"lang":"en","theme":"light"})");
    });
    ASSERT_TRUE(w.wait_for_page());
    ASSERT_TRUE(w.wait_for_map());

    const Result shown = run_page_js(w.view(), step_through_demo_flow);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_EQ(*shown, R"json(["Element 2/6","Live context",[true,true,true,true,true,true],)json"
                      R"json(["flow-node-completed","flow-node-completed","flow-node-active",)json"
                      R"json("flow-node-pending","flow-node-pending","flow-node-pending"]])json");

    const auto deviation = screenshot(w.window(), "/tmp/velk-window-step-run.png");
    ASSERT_TRUE(deviation.has_value()) << deviation.error();
    EXPECT_GT(*deviation, 10.0) << "the window looks blank; see /tmp/velk-window-step-run.png";
}

} // namespace
} // namespace velk::shell::testing
