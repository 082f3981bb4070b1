// The real page in the real window at its usual and its smallest size: lines
// that must hold together (the diagram pane's header with a long save status,
// the step run's navigation bar, a paused run in the run list), measured in
// the page and shown in screenshots; and a drag over a diagram that cannot be
// reordered, which must not select the boxes' labels.

#include "window_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace velk::shell::testing {
namespace {

using Result = std::expected<std::string, std::string>;

constexpr const char* long_file_name =
    "a-flow-whose-file-name-runs-on-long-enough-to-fill-the-header-of-the-diagram-pane-twice.velm";

constexpr const char* long_flow = R"(flow test.layout-long 1.0.0
  schemaVersion 1

set name = "VELK"
  label "Name setzen"
)";

constexpr const char* fails_third = R"(flow test.fails-third 1.0.0
  schemaVersion 1

set name = "VELK"
  label "Name setzen"

set count = 3
  label "Anzahl setzen"

aggregate-list name sum -> total
  label "Namen summieren"

set markup = "x"
  label "Markup setzen"
)";

constexpr const char* ask_text = R"(flow test.ask-text 1.0.0
  schemaVersion 1

set before = 1
  label "Vorher"

await name "Wie heißt du?"
  label "Name erfragen"

set after = "fertig"
  label "Nachher"
)";

constexpr const char* long_titles = R"(flow test.long-titles 1.0.0
  schemaVersion 1

milestone "Ein Abschnitt, dessen Titel weit über die Breite des Diagramms hinausreicht" group-long

set customer_name = "Ada"
  label "Den vollständigen Kundennamen setzen, so wie er im Vertrag steht, mit jedem Titel"
  description "Eine Beschreibung, die ebenfalls viel länger ist, als die Box Platz bietet"

group steps "Schritte einer Gruppe, deren Titel ebenfalls zu lang für eine Box ist":
  set a = 1
  set b = 2

milestone "Verzweigung" group-branch

if customer_name == "Ada":
  set tone = "warm"
else:
  set tone = "kalt"
)";

// The page's helpers for the scripts below: choosing a flow by its name in
// the selector, and whether one box lies inside another with each text on a
// line of its own.
constexpr const char* page_helpers = R"js(
const chooseFlow = async (name) => {
  const select = document.getElementById('flowSelect');
  const option = await until(() => [...select.options].find((o) => o.textContent === name));
  if (!option) return false;
  select.value = option.value;
  select.dispatchEvent(new Event('change'));
  return until(() => document.getElementById('diagramFlowLabel').textContent !== ''
    && document.querySelector('#diagramSection svg'));
};
const lines = (element) => {
  const range = document.createRange();
  range.selectNodeContents(element);
  return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
};
const inside = (inner, outer) => {
  const a = inner.getBoundingClientRect();
  const b = outer.getBoundingClientRect();
  return a.width > 0 && a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5
    && a.bottom <= b.bottom + 0.5;
};
const whole = (element) => lines(element) === 1 && element.scrollWidth <= element.clientWidth;
)js";

class PageLayoutTest : public ::testing::Test {
protected:
    void open_window(int width, int height) {
        window_ = std::make_unique<TestWindow>("/velk/page", [](app::testing::TempHome& home) {
            app::testing::write_file(home.config_file(), R"({"lang":"de","theme":"light"})");
            const auto flows = home.path() / "Documents" / "VELK" / "Flows";
            app::testing::write_file(flows / long_file_name, long_flow);
            app::testing::write_file(flows / "fails-third.velm", fails_third);
            app::testing::write_file(flows / "ask-text.velm", ask_text);
            app::testing::write_file(flows / "long-titles.velm", long_titles);
        });
        ASSERT_TRUE(window_->wait_for_page());
        ASSERT_TRUE(window_->wait_for_map());
        gtk_window_resize(window_->window(), width, height);
        ASSERT_TRUE(run_until(
            [&] {
                const Geometry g = geometry_of(window_->window());
                return g.width == width && g.height == height;
            },
            10s));
        ASSERT_TRUE(run_page_js(window_->view(),
                                "return until(() => innerWidth === " + std::to_string(width) + ");")
                        .has_value());
    }

    Result page(const std::string& body) {
        return run_page_js(window_->view(), std::string(page_helpers) + body, 60s);
    }

    void look(const std::string& png) {
        const auto deviation = screenshot(window_->window(), png);
        ASSERT_TRUE(deviation.has_value()) << deviation.error();
        EXPECT_GT(*deviation, 10.0) << "the window looks blank; see " << png;
    }

    // A press at (x, y) of the web view, a move to (to_x, y) in steps and a
    // release, delivered as GTK delivers pointer events.
    void drag(int x, int y, int to_x) {
        constexpr auto free = static_cast<GdkModifierType>(0);
        send_pointer_event(window_->view(), GDK_MOTION_NOTIFY, x, y, free);
        send_pointer_event(window_->view(), GDK_BUTTON_PRESS, x, y, free);
        for (int step = 1; step <= 10; ++step)
            send_pointer_event(window_->view(), GDK_MOTION_NOTIFY, x + (to_x - x) * step / 10, y,
                               GDK_BUTTON1_MASK);
        send_pointer_event(window_->view(), GDK_BUTTON_RELEASE, to_x, y, GDK_BUTTON1_MASK);
    }

    std::unique_ptr<TestWindow> window_;
};

// A long file name saved in place at the smallest width: the status and the
// flow label share what the zoom control leaves, each cut with its whole text
// as tooltip.
TEST_F(PageLayoutTest, ALongSaveStatusLeavesTheFlowLabelAndTheZoomInTheHeader) {
    open_window(880, 600);
    const Result shown = page(R"js(
if (!await chooseFlow('a-flow-whose-file-name-runs-on-long-enough-to-fill-the-header-of-the-diagram-pane-twice')) return 'no flow';
document.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true }));
const status = document.getElementById('saveStatus');
if (!await until(() => !status.hidden)) return 'no save status';
const header = document.querySelector('.step-pane .pane-header');
const label = document.getElementById('diagramFlowLabel');
return [
  status.title === status.textContent && status.textContent.startsWith('✓ a-flow-whose'),
  lines(status) === 1 && status.scrollWidth > status.clientWidth,
  getComputedStyle(status).textOverflow,
  label.title === label.textContent && inside(label, header) && label.getBoundingClientRect().width >= 40,
  inside(status, header) && status.getBoundingClientRect().width >= 40,
  [...document.querySelectorAll('.step-pane .zoom-btn')].every((button) => inside(button, header)),
];
)js");
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_EQ(*shown, R"json([true,true,"ellipsis",true,true,true])json");
    look("/tmp/velk-window-layout-header.png");
}

// A step run to the failing third element: the bar's buttons stay on one line
// inside the bar.
TEST_F(PageLayoutTest, TheStepRunButtonsStayOnOneLineInTheNavigationBar) {
    open_window(1200, 800);
    const Result shown = page(R"js(
if (!await chooseFlow('fails-third')) return 'no flow';
document.getElementById('stepRunBtn').click();
document.getElementById('stepEndBtn').click();
const close = await until(() => document.querySelector('[data-dialog="result"] .modal-actions button'));
if (!close) return 'no result';
close.click();
if (!await until(() => !document.querySelector('[data-dialog="result"]'))) return 'result stays';
const nav = document.getElementById('stepNav');
const buttons = [...nav.querySelectorAll('.nav-btn')].filter((b) => !b.hidden);
return [
  buttons.map((b) => b.textContent),
  buttons.every((b) => whole(b) && inside(b, nav)),
  new Set(buttons.map((b) => b.getBoundingClientRect().height)).size,
];
)js");
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_EQ(*shown, R"json([["‹","›","⤇","✎ Input","↺ Reset","✕"],true,1])json");
    look("/tmp/velk-window-layout-step-nav.png");
}

// A run paused at its question: the run list shows "awaiting" whole, on one
// line, with its time and id inside the row.
TEST_F(PageLayoutTest, APausedRunShowsItsWholeStatusInTheRunList) {
    open_window(880, 600);
    const Result shown = page(R"js(
if (!await chooseFlow('ask-text')) return 'no flow';
document.getElementById('runBtn').click();
if (!await until(() => document.querySelector('#statusBar .status-pill-awaiting'))) return 'no pause';
document.getElementById('histTabBtn').click();
const row = await until(() => document.querySelector('#historyList .hist-row'));
if (!row) return 'no run listed';
const parts = [...row.children];
return [parts[0].textContent, parts.every((part) => whole(part) && inside(part, row))];
)js");
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_EQ(*shown, R"json(["awaiting",true])json");
    look("/tmp/velk-window-layout-run-list.png");
}

// At the smallest window the diagram's boxes and section headers stay whole
// inside the diagram section, centred, with nothing to scroll sideways to and
// nothing under the context pane.
TEST_F(PageLayoutTest, TheDiagramStaysInsideItsColumnAtTheSmallestWindow) {
    open_window(880, 600);
    const Result shown = page(R"js(
if (!await chooseFlow('long-titles')) return 'no flow';
const section = document.getElementById('diagramSection');
const outer = section.getBoundingClientRect();
const left = outer.left + section.clientLeft;
const right = left + section.clientWidth;
const context = document.querySelector('.context-pane').getBoundingClientRect();
const items = [...section.querySelectorAll('.flow-node, .flow-section-header')].map((item) => item.getBoundingClientRect());
return [
  items.length,
  section.scrollWidth <= section.clientWidth,
  items.every((box) => box.left >= left - 0.5 && box.right <= right + 0.5 && box.right <= context.left + 0.5),
  items.every((box) => Math.abs((box.left - left) - (right - box.right)) <= 1),
];
)js");
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_EQ(*shown, "[5,true,true,true]");
    look("/tmp/velk-window-layout-diagram.png");
}

// In a step run the boxes cannot be dragged; a drag along a box's label
// selects nothing of it.
TEST_F(PageLayoutTest, ADragOverADiagramThatCannotBeReorderedSelectsNoLabel) {
    open_window(1200, 800);
    const Result box = page(R"js(
if (!await chooseFlow('ask-text')) return 'no flow';
document.getElementById('stepRunBtn').click();
if (!await until(() => document.getElementById('stepNavLabel').textContent.startsWith('Element –/'))) return 'no step run';
// Along the first box's label, from its start to past its end.
const text = document.querySelector('#diagramSection .flow-node > text').getBoundingClientRect();
return [Math.round(text.left + 1), Math.round(text.top + text.height / 2), Math.round(text.right + 20)];
)js");
    ASSERT_TRUE(box.has_value()) << box.error();
    int x = 0;
    int y = 0;
    int to_x = 0;
    ASSERT_EQ(std::sscanf(box->c_str(), "[%d,%d,%d]", &x, &y, &to_x), 3) << *box;
    drag(x, y, to_x);
    // Whether the selection takes in any part of a box's label.
    const Result selected =
        page("return [...document.querySelectorAll('#diagramSection .flow-node text')]"
             ".some((label) => getSelection().containsNode(label, true));");
    ASSERT_TRUE(selected.has_value()) << selected.error();
    EXPECT_EQ(*selected, "false");
}

} // namespace
} // namespace velk::shell::testing
