// Values from flows in the real window: the entries of a drop-down list keep
// their exact text in the native list (markup in a value stays text), and
// integers that a double cannot hold show with every digit.

#include "program_driver.hpp"
#include "window_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace velk::shell::testing {
namespace {

using Result = std::expected<std::string, std::string>;

// A JSON flow whose choice offers values that are Pango markup, an address
// with markup in its query and a value with an underscore.
constexpr const char* markup_flow = R"({
  "id": "test.window-markup",
  "version": "1.0.0",
  "elements": [
    {"kind": "await", "id": "ask", "key": "pick", "request": "Which one?", "type": "select",
     "options": ["<b>bold</b>", "<span foreground='red' size='xx-large'>BIG RED</span>",
                 "https://example.org/a?x=<b>1</b>", "plain_one"]}
  ]
})";

// Both numbers change if they pass through a double anywhere on their way to the page.
// 9007199254740993 is 2^53 + 1 and would come back as 9007199254740992; 9223372036854775807 is
// 2^63 - 1, the largest signed 64-bit integer, and would round up to 2^63.
constexpr const char* big_flow = R"(flow test.window-big 1.0.0
  schemaVersion 1

set big = 9007199254740993
  label "Groß"

set max = 9223372036854775807
  label "Größte"
)";

// Chooses the flow named `name` in the selector, as a user would, and runs it.
std::string choose_and_run(const std::string& name) {
    // The script has no closing return: the caller appends the part that reads the outcome, and
    // can use the names declared here. When a step fails, it returns a sentence instead, which
    // then shows up in the caller's failed comparison. `name` is pasted into a quoted JavaScript
    // string as it is, so it must hold no quote or backslash.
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

// Both tests call this from the callback given to TestWindow, so that the configuration and the
// flow are written by the same setup step. The flow goes into the "Flows" folder below the
// configured base directory, not into the base directory itself.
void store_flow(app::testing::TempHome& home, const std::string& file, const std::string& text) {
    const std::string base = (home.path() / "base").string();
    // The path is put into the JSON without escaping, so it must not contain a quote or a
    // backslash.
    app::testing::write_file(home.config_file(),
                             R"({"lang":"en","flowsBaseDir":")" + base + R"("})");
    app::testing::write_file(home.path() / "base" / "Flows" / file, text);
}

// What one menu entry shows, with the two label settings that would alter its text. Both flags
// start as true, the value the test does not expect, so an entry whose child is no label fails the
// comparison instead of passing unread.
struct ShownItem {
    std::string label;
    std::string tooltip;
    bool markup = true;
    bool mnemonic = true;
    bool operator==(const ShownItem&) const = default;
};

// The drop-down menus the shell shows for the view.
GtkWidget* shown_option_menu(WebKitWebView* view) {
    // GTK keeps ownership of this list, so it must not be freed, unlike the one in items_of().
    GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(view));
    // A menu can stay attached to the view while hidden, so being in the list is not enough; the
    // test also relies on this to see that the menu has closed.
    for (GList* it = menus; it != nullptr; it = it->next) {
        if (gtk_widget_get_visible(GTK_WIDGET(it->data)))
            return GTK_WIDGET(it->data);
    }
    return nullptr;
}

std::vector<GtkWidget*> items_of(GtkWidget* menu) {
    std::vector<GtkWidget*> items;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* it = children; it != nullptr; it = it->next)
        items.push_back(GTK_WIDGET(it->data));
    // Only the list cells belong to the caller. The items stay owned by the menu, so the returned
    // pointers are good only as long as it keeps them.
    g_list_free(children);
    return items;
}

ShownItem shown_item(GtkWidget* item) {
    ShownItem shown;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (child != nullptr && GTK_IS_LABEL(child)) {
        shown.label = gtk_label_get_text(GTK_LABEL(child));
        shown.markup = gtk_label_get_use_markup(GTK_LABEL(child));
        shown.mnemonic = gtk_label_get_use_underline(GTK_LABEL(child));
    }
    // GTK returns a new string here, or null for an item without a tooltip, which leaves the field
    // empty and fails the comparison.
    GCharPtr tooltip(gtk_widget_get_tooltip_text(item));
    if (tooltip)
        shown.tooltip = tooltip.get();
    return shown;
}

TEST(PageValues, DropDownEntriesShowTheirValuesAsPlainTextInTheNativeList) {
    TestWindow w("/velk/page", [](app::testing::TempHome& home) {
        store_flow(home, "markup.velm", markup_flow);
    });
    ASSERT_TRUE(w.wait_for_page());
    ASSERT_TRUE(w.wait_for_map());

    // Once the question offers its four options, the script answers with the middle of the list in
    // page coordinates. Rounding keeps the two numbers whole, so that the "%d" pattern below can
    // read them.
    const Result box = run_page_js(w.view(), choose_and_run("markup") + R"js(
const picker = document.getElementById('awaitPicker');
if (!await until(() => !document.getElementById('awaitSection').hidden && picker.options.length === 4)) return 'no question';
const r = picker.getBoundingClientRect();
return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
)js",
                                   60s);
    ASSERT_TRUE(box.has_value()) << box.error();
    int x = 0;
    int y = 0;
    // If the script gave up early, `box` holds a sentence such as "no question"; nothing is
    // converted and the failure message prints that sentence.
    ASSERT_EQ(std::sscanf(box->c_str(), "[%d,%d]", &x, &y), 2) << *box;

    // A click on the list, as a user's, on the test display.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(w.view()));
    // The point is moved from the view to the toplevel and from there to the screen, because
    // xdotool takes screen positions. For example, page point (300, 200) in a view 30 pixels below
    // the top of a window at (100, 50) becomes (400, 280).
    int in_window_x = 0;
    int in_window_y = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(GTK_WIDGET(w.view()), toplevel, x, y, &in_window_x,
                                                 &in_window_y));
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
    xdotool("mousemove " + std::to_string(origin_x + in_window_x) + " " +
            std::to_string(origin_y + in_window_y) + " click 1");

    // The condition assigns `menu` while it checks, so the check that succeeds leaves the open
    // menu here for the steps below.
    GtkWidget* menu = nullptr;
    ASSERT_TRUE(run_until([&] { return (menu = shown_option_menu(w.view())) != nullptr; }, 60s))
        << "the click opened no drop-down menu of the shell's";
    const std::vector<GtkWidget*> items = items_of(menu);
    std::vector<ShownItem> shown;
    for (GtkWidget* item : items)
        shown.push_back(shown_item(item));
    const std::vector<ShownItem> expected{
        {"<b>bold</b>", "<b>bold</b>", false, false},
        {"<span foreground='red' size='xx-large'>BIG RED</span>",
         "<span foreground='red' size='xx-large'>BIG RED</span>", false, false},
        {"https://example.org/a?x=<b>1</b>", "https://example.org/a?x=<b>1</b>", false, false},
        {"plain_one", "plain_one", false, false},
    };
    // This has to stop the test on a mismatch: the loop indexes `shown` by the expected count, and
    // items[1] is used afterwards.
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i], expected[i])
            << "entry " << i << ": " << shown[i].label << " / " << shown[i].tooltip;
    }

    // Choosing an entry selects it in the page and closes the menu.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), items[1], TRUE);
    // The `&&` yields the picker's value once the second entry is selected, so one wait checks
    // both index and text. The answer is JSON, hence the double quotes around the expected string.
    const Result chosen = run_page_js(w.view(), R"js(
const picker = document.getElementById('awaitPicker');
return await until(() => picker.selectedIndex === 1 && picker.value);
)js");
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    EXPECT_EQ(*chosen, R"("<span foreground='red' size='xx-large'>BIG RED</span>")");
    EXPECT_TRUE(run_until([&] { return shown_option_menu(w.view()) == nullptr; }, 60s))
        << "the menu stayed open";
}

TEST(PageValues, IntegersBeyondADoubleShowEveryDigitInTheWindow) {
    TestWindow w("/velk/page",
                 [](app::testing::TempHome& home) { store_flow(home, "big.velm", big_flow); });
    ASSERT_TRUE(w.wait_for_page());
    ASSERT_TRUE(w.wait_for_map());

    // The same pairs are read from the context list and from the result dialog. A term's title is
    // preferred to its visible text, so the pairs carry the names `big` and `max` rather than the
    // labels. Sorting makes the check independent of the order on the page.
    const Result shown = run_page_js(w.view(), choose_and_run("big") + R"js(
const card = await until(() => document.querySelector('[data-dialog="result"] .modal-card'));
if (!card) return 'no result';
const values = (selector) => [...document.querySelectorAll(selector)]
  .map((dt) => `${dt.title || dt.textContent}=${dt.nextElementSibling.textContent}`).sort();
return [values('#contextList dt'), values('[data-dialog="result"] dt')];
)js",
                                     60s);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    // The digits are compared as text throughout, so the check itself cannot round them.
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
