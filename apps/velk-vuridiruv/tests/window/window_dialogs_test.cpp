// The page's dialogs in the window. The program is driven from outside as a
// user would: keys typed on the test display with xdotool, windows found by
// the program's process id, and what lands in the configuration file; it
// checks the first start's size, the settings shortcut, the open dialog
// behind Ctrl+O and the help dialog (its screenshot is kept for a person to
// look at). The help frame is also looked at from inside the real web view.

#include "dialogs.hpp"
#include "program_driver.hpp"
#include "window_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

namespace velk::shell::testing {
namespace {

// The mean brightness of `area` on the test display (0 to 255); the picture
// is saved at `png_path` when one is given.
double mean_brightness(const Rect& area, const std::string& png_path = {}) {
    const Shot shot(area);
    if (!shot.valid())
        return -1;
    if (!png_path.empty())
        shot.save(png_path);
    return shot.mean_brightness();
}

TEST(ProgramKeys, SettingsOpenDialogAndHelpFromTheKeyboard) {
    app::testing::TempHome home;
    const auto errors = home.path() / "stderr.txt";
    Program program({.environment = home_environment(home.path()), .stderr_file = errors});
    ASSERT_TRUE(program.started());
    const auto log = [&] { return "errors: " + app::testing::read_file(errors); };

    // A first start: no configuration, the window at 1200 by 800.
    std::string main_window;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto ids = windows_of(program.pid());
            if (ids.size() != 1)
                return false;
            main_window = ids.front();
            const Rect r = geometry_of_window(main_window);
            return r.width == 1200 && r.height == 800;
        },
        patience))
        << "no 1200x800 window; " << log();
    const Rect window = geometry_of_window(main_window);

    // The page has started once it listed the flows: that writes the demo flows.
    const auto demo = home.path() / "Documents" / "VELK" / "Flows" / "hello-velk.velm";
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(demo); }, patience))
        << "the page never listed the flows; " << log();
    xdotool("windowfocus --sync " + main_window);
    // A dialog's backdrop darkens the window around its card.
    const double plain = mean_brightness(window);
    const auto darkened = [&] { return mean_brightness(window) < plain * 0.9; };

    // Ctrl+, opens the settings with the delay field ready for typing; Enter
    // there stores.
    xdotool("key ctrl+comma");
    ASSERT_TRUE(wait_until(darkened, patience)) << "no settings dialog; " << log();
    xdotool("type --delay 50 250");
    xdotool("key Return");
    const auto config = home.config_file();
    ASSERT_TRUE(wait_until(
        [&] {
            return app::testing::read_file(config).find("\"stepDelayMs\": 250") !=
                   std::string::npos;
        },
        patience))
        << "the settings did not store the delay: " << app::testing::read_file(config) << "; "
        << log();
    const std::string stored = app::testing::read_file(config);
    EXPECT_NE(stored.find("\"width\": 1200"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"height\": 800"), std::string::npos) << stored;
    // The dialog closes only after the stored settings took effect (the flow
    // list read anew); until then it holds the keyboard and Ctrl+O does
    // nothing, as for any open dialog.
    ASSERT_TRUE(wait_until([&] { return !darkened(); }, patience))
        << "the settings dialog stayed open; " << log();

    // Ctrl+O: the menu's shortcut and the page's own key must not both open
    // a dialog.
    xdotool("key ctrl+o");
    ASSERT_TRUE(wait_until([&] { return windows_of(program.pid()).size() == 2; }, patience))
        << "no open dialog; " << log();
    std::this_thread::sleep_for(1500ms);
    const auto with_dialog = windows_of(program.pid());
    ASSERT_EQ(with_dialog.size(), 2U) << "more than one open dialog";
    const std::string file_dialog =
        with_dialog.front() == main_window ? with_dialog.back() : with_dialog.front();
    xdotool("windowfocus --sync " + file_dialog);
    xdotool("key Escape");
    ASSERT_TRUE(wait_until([&] { return windows_of(program.pid()).size() == 1; }, patience))
        << "Escape did not close the open dialog";

    // Help from the menu bar: F10 opens the first menu, Left goes round to the
    // last one (Help), Down enters it at its first item, Enter chooses that.
    // Each open menu is a window of its own.
    xdotool("windowfocus --sync " + main_window);
    ASSERT_TRUE(wait_until([&] { return !darkened(); }, patience)) << "a dialog stayed open";
    const auto open_menu = [&] {
        const auto ids = windows_of(program.pid());
        return ids.size() == 2 ? (ids.front() == main_window ? ids.back() : ids.front())
                               : std::string();
    };
    xdotool("key F10");
    std::string file_menu;
    ASSERT_TRUE(wait_until([&] { return !(file_menu = open_menu()).empty(); }, patience))
        << "F10 opened no menu";
    xdotool("key Left");
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string now = open_menu();
            return !now.empty() && now != file_menu;
        },
        patience))
        << "Left did not reach the last menu";
    xdotool("key Down");
    xdotool("key Return");
    // The help card is far wider than any other: beside the middle, where
    // the backdrop of a narrower card stays dark, it is light.
    const Rect beside{window.x + window.width / 2 - 420, window.y + window.height / 2 - 40, 30, 80};
    const double light = mean_brightness(beside);
    const bool shown =
        wait_until([&] { return darkened() && mean_brightness(beside) > light * 0.9; }, patience);
    // Let the frame paint its text before the picture is kept.
    std::this_thread::sleep_for(1500ms);
    const auto png = (std::filesystem::temp_directory_path() / "velk-window-help.png").string();
    const double after = mean_brightness(window, png);
    EXPECT_TRUE(shown) << "no help dialog over the window: brightness " << plain << " then "
                       << after << ", beside the middle " << light << " then "
                       << mean_brightness(beside) << "; see " << png << "; " << log();
}

// The help dialog of the real page: its frame shows the embedded help page
// (the page's policy allows frames of its own files) on its German section,
// and the bridge stays out of it.
TEST(HelpDialog, TheFrameShowsTheEmbeddedHelpInTheRealWebView) {
    TestWindow w("/velk/page", [](app::testing::TempHome& home) {
        app::testing::write_file(home.config_file(), R"({"lang":"en"})");
    });
    ASSERT_TRUE(w.wait_for_page());
    ASSERT_TRUE(w.wait_for_map());
    const auto ready = run_page_js(w.view(), "return true;");
    ASSERT_TRUE(ready.has_value()) << ready.error();
    ASSERT_EQ(*ready, "true");

    GtkWidget* help = w.shell->menu().item_widget("help");
    ASSERT_NE(help, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(help));
    const auto shown = run_page_js(w.view(), R"js(
const frame = await until(() => document.querySelector('.help-frame'));
if (!frame) return 'no help dialog';
const doc = await until(() => frame.contentDocument?.getElementById('help-de') && frame.contentDocument);
if (!doc) return 'the help page did not load: ' + frame.contentWindow?.location.href;
const display = (id) => frame.contentWindow.getComputedStyle(doc.getElementById(id)).display;
return [
  document.querySelector('[data-dialog="help"] [role="dialog"]').getAttribute('aria-label'),
  frame.contentWindow.location.href,
  doc.title,
  doc.querySelector('#help-de h1').textContent,
  display('help-de'),
  display('help-en'),
  typeof frame.contentWindow.velkHost,
];
)js",
                                   patience);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_EQ(*shown,
              R"(["VELK Reader — Handbook","velk://app/help/index.html",)"
              R"("VELK Reader — Hilfe","VELK Reader — Kurzhilfe","block","none","undefined"])");
}

// The folder picker opens where it is asked to, also when that folder was
// never made: then in the nearest folder above it that exists.
TEST(FolderPicker, StartsInTheAskedFolderOrTheNearestOneThatExists) {
    TestWindow w;
    ASSERT_TRUE(w.wait_for_map());
    const std::filesystem::path there = w.home.path() / "there";
    std::filesystem::create_directories(there);
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>> cases{
        {there, there},
        {there / "never" / "made", there},
    };
    for (const auto& [asked, expected] : cases) {
        DialogOptions options;
        options.default_path = asked.string();
        bool answered = false;
        GtkWidget* dialog =
            show_file_dialog(w.window(), DialogKind::PickFolder, options, "en",
                             [&](const std::optional<std::string>&) { answered = true; });
        std::string folder;
        const bool there_now = run_until(
            [&] {
                GCharPtr current(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)));
                folder = current ? current.get() : "";
                return folder == expected.string();
            },
            60s);
        EXPECT_TRUE(there_now) << asked << " opened at " << folder;
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        EXPECT_TRUE(run_until([&] { return answered; }, 60s));
    }
}

} // namespace
} // namespace velk::shell::testing
