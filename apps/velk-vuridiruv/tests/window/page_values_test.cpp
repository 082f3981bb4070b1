// Values from flows in the real window: integers that a double cannot hold
// show with every digit.

#include "window_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velk::shell::testing {
namespace {

using Result = std::expected<std::string, std::string>;

constexpr const char* big_flow = R"(flow test.window-big 1.0.0
  schemaVersion 1

set big = 9007199254740993
  label "Groß"

set max = 9223372036854775807
  label "Größte"
)";

// Chooses the flow named `name` in the selector, as a user would, and runs it.
std::string choose_and_run(const std::string& name) {
    return R"js(
const select = document.getElementById('flowSelect');
const option = await until(() => [...select.options].find((o) => o.textContent === ')js" +
           name + R"js('));
if (!option) return 'no flow in ' + [...select.options].map((o) => o.textContent).join(',');
select.value = option.value;
select.dispatchEvent(new Event('change'));
const run = document.getElementById('runBtn');
if (!await until(() => !run.disabled)) return 'run button stays disabled';
run.click();
)js";
}

void store_flow(app::testing::TempHome& home, const std::string& file, const std::string& text) {
    const std::string base = (home.path() / "base").string();
    app::testing::write_file(home.config_file(),
                             R"({"lang":"en","flowsBaseDir":")" + base + R"("})");
    app::testing::write_file(home.path() / "base" / "Flows" / file, text);
}

TEST(PageValues, IntegersBeyondADoubleShowEveryDigitInTheWindow) {
    TestWindow w("/velk/page",
                 [](app::testing::TempHome& home) { store_flow(home, "big.velm", big_flow); });
    ASSERT_TRUE(w.wait_for_page());
    ASSERT_TRUE(w.wait_for_map());

    const Result shown = run_page_js(w.view(), choose_and_run("big") + R"js(
const card = await until(() => document.querySelector('[data-dialog="result"] .modal-card'));
if (!card) return 'no result';
const values = (selector) => [...document.querySelectorAll(selector)]
  .map((dt) => `${dt.title || dt.textContent}=${dt.nextElementSibling.textContent}`).sort();
return [values('#contextList dt'), values('[data-dialog="result"] dt')];
)js",
                                     60s);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    const std::string exact = R"(["big=9007199254740993","max=9223372036854775807"])";
    EXPECT_EQ(*shown, "[" + exact + "," + exact + "]");

    const auto png =
        (std::filesystem::temp_directory_path() / "velk-window-big-integers.png").string();
    const auto deviation = screenshot(w.window(), png);
    ASSERT_TRUE(deviation.has_value()) << deviation.error();
    EXPECT_GT(*deviation, 10.0) << "the window looks blank; see " << png;
}

} // namespace
} // namespace velk::shell::testing
