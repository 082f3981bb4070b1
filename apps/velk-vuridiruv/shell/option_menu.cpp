#include "option_menu.hpp"

#include <string>

namespace velk::shell {
namespace {

constexpr char options_key[] = "velk-option-menu";
constexpr char index_key[] = "velk-option-index";

WebKitOptionMenu* options_of(GtkWidget* menu) {
    return WEBKIT_OPTION_MENU(g_object_get_data(G_OBJECT(menu), options_key));
}

void on_item_activate(GtkMenuItem* item, gpointer menu) {
    const guint index = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), index_key));
    webkit_option_menu_activate_item(options_of(GTK_WIDGET(menu)), index);
}

void on_selection_done(GtkMenuShell* menu, gpointer) {
    // Once is enough: the menu is done with.
    g_signal_handlers_disconnect_by_func(menu, reinterpret_cast<gpointer>(on_selection_done),
                                         nullptr);
    // GTK ends a menu with this signal in every way it ends (an entry chosen,
    // Escape, a click elsewhere, a broken grab), after the chosen entry was
    // activated: the page hears of the close after the choice had its turn.
    // It comes while the view still lives, unlike an idle call, which could
    // run after the window and its page went away.
    webkit_option_menu_close(options_of(GTK_WIDGET(menu)));
}

// The page asked to close (the choice is done, or the <select> went away).
void on_options_close(WebKitOptionMenu*, gpointer menu) {
    gtk_widget_destroy(GTK_WIDGET(menu));
}

GtkWidget* item_for(WebKitOptionMenuItem* entry, guint index, GtkWidget* menu) {
    const char* label = webkit_option_menu_item_get_label(entry);
    std::string text = label != nullptr ? label : "";
    if (webkit_option_menu_item_is_group_child(entry))
        text.insert(0, "    ");
    GtkWidget* item = gtk_check_menu_item_new();
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), TRUE);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item),
                                   webkit_option_menu_item_is_selected(entry));
    // gtk_label_new takes the text as it is: no markup, no mnemonic.
    GtkWidget* caption = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(caption), 0.0F);
    gtk_container_add(GTK_CONTAINER(item), caption);
    if (const char* tooltip = webkit_option_menu_item_get_tooltip(entry);
        tooltip != nullptr && *tooltip != '\0')
        gtk_widget_set_tooltip_text(item, tooltip);
    const bool choosable =
        webkit_option_menu_item_is_enabled(entry) && !webkit_option_menu_item_is_group_label(entry);
    gtk_widget_set_sensitive(item, choosable);
    g_object_set_data(G_OBJECT(item), index_key, GUINT_TO_POINTER(index));
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), menu);
    return item;
}

gboolean on_show_option_menu(WebKitWebView* view, WebKitOptionMenu* options, GdkEvent* event,
                             GdkRectangle* rectangle, gpointer) {
    GtkWidget* menu = gtk_menu_new();
    // The menu keeps the entries alive for as long as it is there.
    g_object_set_data_full(G_OBJECT(menu), options_key, g_object_ref(options), g_object_unref);
    const guint count = webkit_option_menu_get_n_items(options);
    for (guint index = 0; index < count; ++index) {
        WebKitOptionMenuItem* entry = webkit_option_menu_get_item(options, index);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item_for(entry, index, menu));
    }
    g_signal_connect(menu, "selection-done", G_CALLBACK(on_selection_done), nullptr);
    g_signal_connect_object(options, "close", G_CALLBACK(on_options_close), menu, GConnectFlags{});
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(view), nullptr);
    gtk_widget_set_size_request(menu, rectangle->width, -1);
    gtk_widget_show_all(menu);
    gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(GTK_WIDGET(view)), rectangle,
                           GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
    // A menu that could not show (no pointer grab) would never close: the
    // page must not wait for it.
    if (!gtk_widget_get_visible(menu))
        webkit_option_menu_close(options);
    return TRUE;
}

} // namespace

void install_option_menu(WebKitWebView* view) {
    g_signal_connect(view, "show-option-menu", G_CALLBACK(on_show_option_menu), nullptr);
}

} // namespace velk::shell
