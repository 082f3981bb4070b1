// The native menu of the real window: application items tell the page,
// enabled states and labels follow the model, predefined items act in the
// window.

#include "window_test_support.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

namespace velk::shell::testing {
namespace {

using Result = std::expected<std::string, std::string>;

// EveryApplicationItemSendsItsMenuEvent activates the ids in this order and expects the events in
// the same order, so a new or moved id also changes its expected text and its count of 8.
constexpr std::array<const char*, 8> application_items{
    "open", "save", "save_as", "reveal", "close_flow", "settings", "help", "about"};

// Each test gets a window of its own whose page already records the application items' events, so
// counts start at zero.
class WindowMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(w.wait_for_page());
        // The listeners are registered one after the other in a single script: its "true" comes
        // back only once the last one is in place, so no test can activate an item before the page
        // listens.
        std::string listen;
        for (const char* id : application_items)
            listen +=
                std::string("await velkHost.listen('menu:") + id + "', __record('" + id + "'));";
        ASSERT_EQ(js(listen + "return true;"), Result("true"));
    }

    // The result is JSON text: a string arrives with its quotes, a number or true without.
    Result js(const std::string& body) { return run_js(w.view(), body); }
    GtkWidget* item(const char* id) { return w.shell->menu().item_widget(id); }
    // The events the page heard, as "id=payload" words.
    std::string heard() {
        const std::string text =
            js("return __events.map((e) => e.name + '=' + e.raw).join(' ');").value_or("??");
        // Takes off the JSON quotes: the 11 characters of "save=null" with quotes become the 9
        // inside. The size check keeps substr(1) from throwing on empty text.
        return text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
    }
    // Waits until the page heard `count` events; whether it did.
    bool heard_count(int count) {
        // Events reach the page through the main loop, so the count is polled while it turns. It
        // must match exactly: a count already past the wanted one fails after the full wait.
        return run_until(
            [&] { return js("return __events.length;") == Result(std::to_string(count)); },
            patience);
    }
    // Goes straight to the window's accelerator groups, without keyboard focus. The result tells
    // whether an item took the key; a disabled item does not.
    bool shortcut(guint key, GdkModifierType modifiers) {
        return gtk_accel_groups_activate(G_OBJECT(w.window()), key, modifiers);
    }

    TestWindow w;
};

TEST_F(WindowMenuTest, EveryApplicationItemSendsItsMenuEvent) {
    // Four of the eight items start disabled and would send nothing.
    ASSERT_EQ(js("await velkHost.invoke('set_doc_menu_enabled', {enabled: true}); return true;"),
              Result("true"));
    for (const char* id : application_items) {
        ASSERT_NE(item(id), nullptr) << id;
        gtk_menu_item_activate(GTK_MENU_ITEM(item(id)));
    }
    ASSERT_TRUE(heard_count(8)) << heard();
    EXPECT_EQ(heard(), "open=null save=null save_as=null reveal=null close_flow=null "
                       "settings=null help=null about=null");
}

TEST_F(WindowMenuTest, DocumentItemsStartDisabledAndFollowTheCommands) {
    for (const char* id : {"save", "save_as", "reveal", "close_flow"})
        EXPECT_FALSE(gtk_widget_get_sensitive(item(id))) << id;
    for (const char* id : {"open", "settings", "help", "about"})
        EXPECT_TRUE(gtk_widget_get_sensitive(item(id))) << id;
    // Neither attempt may reach the page. That shows only at the end: a leaked event would stand
    // as a second save=null beside the one sent once the item is enabled.
    gtk_menu_item_activate(GTK_MENU_ITEM(item("save")));
    EXPECT_FALSE(shortcut(GDK_KEY_s, GDK_CONTROL_MASK));

    // The order matters: the first call enables close_flow too, the second turns it off again.
    ASSERT_EQ(
        js("await velkHost.invoke('set_doc_menu_enabled', {enabled: true});"
           " await velkHost.invoke('set_close_flow_enabled', {enabled: false}); return true;"),
        Result("true"));
    for (const char* id : {"save", "save_as", "reveal"})
        EXPECT_TRUE(gtk_widget_get_sensitive(item(id))) << id;
    EXPECT_FALSE(gtk_widget_get_sensitive(item("close_flow")));
    EXPECT_FALSE(shortcut(GDK_KEY_w, GDK_CONTROL_MASK));
    gtk_menu_item_activate(GTK_MENU_ITEM(item("save")));
    ASSERT_TRUE(heard_count(1)) << heard();
    EXPECT_EQ(heard(), "save=null");
}

TEST_F(WindowMenuTest, AcceleratorsChooseTheirItems) {
    ASSERT_EQ(js("await velkHost.invoke('set_doc_menu_enabled', {enabled: true}); return true;"),
              Result("true"));
    EXPECT_TRUE(shortcut(GDK_KEY_o, GDK_CONTROL_MASK));
    EXPECT_TRUE(shortcut(GDK_KEY_s, GDK_CONTROL_MASK));
    // Shift alone tells save_as from save. Or-ing the two flags gives an integer, hence the cast.
    EXPECT_TRUE(
        shortcut(GDK_KEY_s, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    EXPECT_TRUE(shortcut(GDK_KEY_w, GDK_CONTROL_MASK));
    EXPECT_TRUE(shortcut(GDK_KEY_comma, GDK_CONTROL_MASK));
    ASSERT_TRUE(heard_count(5)) << heard();
    EXPECT_EQ(heard(), "open=null save=null save_as=null close_flow=null settings=null");
}

TEST_F(WindowMenuTest, ALanguageSwitchRelabelsTheMenu) {
    ASSERT_EQ(js("await velkHost.invoke('set_lang', {lang: 'de'}); return true;"), Result("true"));
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(w.shell->menu().menu_widget("file"))),
                 "Datei");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item("close_flow"))), "Flow schließen");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item("quit"))), "Beenden");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item("about"))), "Über VELK Reader …");

    // Switching back shows that the labels follow each call, whatever language the window started
    // in.
    ASSERT_EQ(js("await velkHost.invoke('set_lang', {lang: 'en'}); return true;"), Result("true"));
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(w.shell->menu().menu_widget("file"))),
                 "File");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item("close_flow"))), "Close Flow");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item("about"))), "About VELK Reader …");
}

TEST_F(WindowMenuTest, CopyAndPasteWorkOnThePage) {
    ASSERT_EQ(js("const f = document.getElementById('field'); f.focus(); f.select(); return true;"),
              Result("true"));
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Emptied first, so that text left on the display's clipboard cannot pass for the copy.
    gtk_clipboard_set_text(clipboard, "", 0);
    gtk_menu_item_activate(GTK_MENU_ITEM(item("copy")));
    auto clipboard_text = [&] {
        // Returns a new string the caller frees, or null when the clipboard holds no text; g_free
        // accepts null.
        gchar* text = gtk_clipboard_wait_for_text(clipboard);
        std::string out = text != nullptr ? text : "";
        g_free(text);
        return out;
    };
    EXPECT_TRUE(run_until([&] { return clipboard_text() == "clipboard text"; }, patience))
        << clipboard_text();

    gtk_clipboard_set_text(clipboard, "pasted", -1);
    // The field is emptied so that its later value can come only from the paste, and focused
    // because the paste goes to the focused element.
    ASSERT_EQ(
        js("const f = document.getElementById('field'); f.value = ''; f.focus(); return true;"),
        Result("true"));
    gtk_menu_item_activate(GTK_MENU_ITEM(item("paste")));
    EXPECT_TRUE(run_until(
        [&] {
            return js("return document.getElementById('field').value;") == Result("\"pasted\"");
        },
        patience));
    // Predefined items tell the page nothing.
    EXPECT_EQ(js("return __events.length;"), Result("0"));
}

TEST_F(WindowMenuTest, QuitClosesTheWindowThroughTheCloseRequest) {
    gtk_menu_item_activate(GTK_MENU_ITEM(item("quit")));
    ASSERT_TRUE(run_until([&] { return w.shell->window() == nullptr; }, patience));
    // The close request saved the geometry.
    EXPECT_EQ(app::load_config(w.home.env()).window.width, 1200u);
    // A first start has this width without any file, so the file itself must show that something
    // was saved.
    EXPECT_TRUE(std::filesystem::exists(w.home.config_file()));
}

} // namespace
} // namespace velk::shell::testing
