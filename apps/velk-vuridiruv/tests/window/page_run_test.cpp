// The real page in the real window: a run that pauses at a choice, with its
// question row asked in the context pane, checked in the page and in a
// screenshot of the window; a run of thousands of steps, each growing the
// context, that ends with its whole trail and its result; a run whose record
// cannot be written, whose warning stands above its result.

#include "window_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velk::shell::testing {
namespace {

using Result = std::expected<std::string, std::string>;

constexpr const char* choice_flow = R"(flow test.window-choice 1.0.0
  schemaVersion 1

set customer = "Ada"
  label "Kunde setzen"

await color "Welche Farbe soll die Karte haben?" select [Rot:red, Blau:blue, Grün:green]
  label "Farbe wählen"

set done = true
  label "Abschließen"
)";

// Chooses the flow, runs it as a user would and answers what the pause shows.
constexpr const char* run_to_the_question = R"js(
const select = document.getElementById('flowSelect');
const option = await until(() => [...select.options].find((o) => o.textContent === 'choice'));
if (!option) return 'no choice flow in ' + [...select.options].map((o) => o.textContent).join(',');
select.value = option.value;
select.dispatchEvent(new Event('change'));
if (!await until(() => document.querySelectorAll('#diagramSection .flow-node').length === 3)) return 'no diagram';
const run = document.getElementById('runBtn');
if (!await until(() => !run.disabled)) return 'run button stays disabled';
run.click();
if (!await until(() => !document.getElementById('awaitSection').hidden)) return 'no question';
const shown = (id) => !document.getElementById(id).hidden;
return [
  document.getElementById('awaitRequest').textContent,
  ['awaitTextRow', 'awaitPickerRow', 'awaitMultiRow'].filter(shown),
  [...document.querySelectorAll('#awaitPicker option')].map((o) => `${o.textContent}=${o.value}`),
  document.activeElement.id,
  document.querySelector('#statusBar .status-pill').textContent,
  [...document.querySelectorAll('#diagramSection .flow-node')].map((n) => n.getAttribute('class')),
];
)js";

TEST(PageRun, APausedRunAsksItsQuestionInTheWindow) {
    TestWindow w("/velk/page", [](app::testing::TempHome& home) {
        const std::string base = (home.path() / "base").string();
        app::testing::write_file(home.config_file(),
                                 R"({"lang":"en","flowsBaseDir":")" + base + R"("})");
        app::testing::write_file(home.path() / "base" / "Flows" / "choice.velm", choice_flow);
    });
    ASSERT_TRUE(w.wait_for_page());
    ASSERT_TRUE(w.wait_for_map());

    const Result shown = run_page_js(w.view(), run_to_the_question);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_EQ(*shown,
              R"json(["Welche Farbe soll die Karte haben?",["awaitPickerRow"],)json"
              R"json(["Rot=red","Blau=blue","Grün=green"],"awaitPicker","⏸ awaiting",)json"
              R"json(["flow-node flow-node-completed","flow-node flow-node-awaiting",)json"
              R"json("flow-node flow-node-pending"]])json");

    const auto deviation = screenshot(w.window(), "/tmp/velk-window-await.png");
    ASSERT_TRUE(deviation.has_value()) << deviation.error();
    EXPECT_GT(*deviation, 10.0) << "the window looks blank; see /tmp/velk-window-await.png";
}

// A flow of `steps` steps, each adding the key a<N> with "S <N>": every
// "step-done" carries a context one key larger than the last.
std::string growing_flow(int steps) {
    std::string text = "flow test.window-growing 1.0.0\n  schemaVersion 1\n\n";
    for (int n = 1; n <= steps; ++n)
        text += "set a" + std::to_string(n) + " = \"S " + std::to_string(n) + "\"\n";
    return text;
}

// Runs the flow "growing" as a user would and reads what the page shows once
// the result dialog is open: the trail's kinds in runs of equal kinds, its
// count, how many different steps its step rows name, the dialog's status
// line, its rows and the value of the last key, and the context pane's rows.
constexpr const char* run_to_the_result = R"js(
const select = document.getElementById('flowSelect');
const option = await until(() => [...select.options].find((o) => o.textContent === 'growing'));
if (!option) return 'no growing flow in ' + [...select.options].map((o) => o.textContent).join(',');
select.value = option.value;
select.dispatchEvent(new Event('change'));
const run = document.getElementById('runBtn');
if (!await until(() => !run.disabled && document.querySelector('#diagramSection .flow-node'))) return 'no flow shown';
run.click();
if (!await until(() => document.querySelector('.modal-backdrop[data-dialog="result"]'))) return 'no result dialog';
const rows = [...document.querySelectorAll('#trailList > li')];
const kinds = [];
for (const row of rows) {
  const kind = row.querySelector('.audit-kind').textContent;
  if (kinds.length && kinds[kinds.length - 1][0] === kind) kinds[kinds.length - 1][1] += 1;
  else kinds.push([kind, 1]);
}
const details = rows.slice(1, -1).map((row) => row.querySelector('.audit-detail').textContent);
const keys = [...document.querySelectorAll('.result-rows dt')];
const last = keys.find((key) => key.textContent === 'a3000');
return [
  kinds,
  document.getElementById('trailCount').textContent,
  new Set(details).size,
  document.querySelector('.result-status').textContent,
  keys.length,
  last ? last.nextElementSibling.textContent : null,
  document.querySelectorAll('#contextList dt').length,
];
)js";

TEST(PageRun, ALongRunEndsWithItsWholeTrailAndResult) {
    constexpr int steps = 3000;
    TestWindow w("/velk/page", [](app::testing::TempHome& home) {
        const std::string base = (home.path() / "base").string();
        app::testing::write_file(home.config_file(), R"({"lang":"en","flowsBaseDir":")" + base +
                                                         R"(","run":{"stepDelayMs":0}})");
        app::testing::write_file(home.path() / "base" / "Flows" / "growing.velm",
                                 growing_flow(steps));
    });
    ASSERT_TRUE(w.wait_for_page());
    ASSERT_TRUE(w.wait_for_map());

    const Result shown = run_page_js(w.view(), run_to_the_result);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_EQ(*shown,
              R"json([[["flow_started",1],["step_completed",3000],["flow_completed",1]],)json"
              R"json("3002",3000,"Process completed",3000,"S 3000",3000])json");
}

// Runs the flow "lost" as a user would and reads, once both dialogs are open,
// which dialogs are open, which one the user sees in the middle of the window
// with its title, and which one has the focus.
constexpr const char* run_to_the_warning = R"js(
const select = document.getElementById('flowSelect');
const option = await until(() => [...select.options].find((o) => o.textContent === 'lost'));
if (!option) return 'no lost flow in ' + [...select.options].map((o) => o.textContent).join(',');
select.value = option.value;
select.dispatchEvent(new Event('change'));
const run = document.getElementById('runBtn');
if (!await until(() => !run.disabled && document.querySelector('#diagramSection .flow-node'))) return 'no flow shown';
run.click();
if (!await until(() => document.querySelector('.modal-backdrop[data-dialog="result"]')
    && document.querySelector('.modal-backdrop[data-dialog="toolerror"]'))) return 'no result and warning';
const hit = document.elementFromPoint(innerWidth / 2, innerHeight / 2)?.closest('.modal-backdrop');
return [
  [...document.querySelectorAll('.modal-backdrop')].map((b) => b.dataset.dialog).sort(),
  hit?.dataset.dialog ?? null,
  hit?.querySelector('.modal-title')?.textContent ?? null,
  document.activeElement?.closest('.modal-backdrop')?.dataset.dialog ?? null,
  document.querySelector('.result-status').textContent,
];
)js";

TEST(PageRun, ARunWhoseRecordIsNotWrittenShowsTheWarningAboveItsResult) {
    TestWindow w("/velk/page", [](app::testing::TempHome& home) {
        const std::filesystem::path flows = home.path() / "base" / "Flows";
        app::testing::write_file(home.config_file(), R"({"lang":"en","flowsBaseDir":")" +
                                                         (home.path() / "base").string() +
                                                         R"(","run":{"stepDelayMs":0}})");
        app::testing::write_file(flows / "lost.velm", growing_flow(3));
        // A folder where the list of runs belongs: the run goes on, its
        // record cannot be kept.
        std::filesystem::create_directories(flows / "runs" / "lost" / "manifest.json");
    });
    ASSERT_TRUE(w.wait_for_page());
    ASSERT_TRUE(w.wait_for_map());

    const Result shown = run_page_js(w.view(), run_to_the_warning);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_EQ(*shown, R"json([["result","toolerror"],"toolerror","Record not written",)json"
                      R"json("toolerror","Process completed"])json");

    const auto deviation = screenshot(w.window(), "/tmp/velk-window-record-lost.png");
    ASSERT_TRUE(deviation.has_value()) << deviation.error();
    EXPECT_GT(*deviation, 10.0) << "the window looks blank; see /tmp/velk-window-record-lost.png";
}

} // namespace
} // namespace velk::shell::testing
