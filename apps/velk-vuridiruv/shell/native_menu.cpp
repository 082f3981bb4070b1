/*
 * Turns the app's menu model into a GTK menu bar and keeps the widgets in step with the model.
 * Construction makes a widget for each menu and child and records the pairs, separators excepted;
 * refreshing and lookups walk that list. A click or shortcut reaches one shared callback through a
 * binding of the node and a pointer to the stored activate function, so this object must stay in
 * place while its widgets can fire.
 */
#include "native_menu.hpp"

#include "accelerator.hpp"

#include <string>

namespace velk::shell {
namespace {

struct ItemBinding {
    app::MenuNodeHandle node;
    const NativeMenu::Activate* activate;
};

void on_item_activate(GtkMenuItem* item, gpointer data) {
    const auto* binding = static_cast<const ItemBinding*>(data);
    // A disabled item does nothing, however it was reached.
    if (!gtk_widget_is_sensitive(GTK_WIDGET(item)) || !binding->node->enabled())
        return;
    (*binding->activate)(binding->node);
}

} // namespace

NativeMenu::NativeMenu(const app::MenuModel& model, GtkAccelGroup* accelerators, Activate activate)
    : bar_(gtk_menu_bar_new()), activate_(std::move(activate)) {
    // Builds two levels, menus and their direct children; anything nested deeper is not visited.
    for (const app::MenuNodeHandle& menu : model.menus) {
        GtkWidget* item = add_node(menu, accelerators);
        GtkWidget* submenu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
        for (const app::MenuNodeHandle& child : menu->children()) {
            // Separators bypass add_node, so they have no entry in nodes_.
            GtkWidget* child_widget = child->kind() == app::MenuNodeKind::Separator
                                          ? gtk_separator_menu_item_new()
                                          : add_node(child, accelerators);
            gtk_menu_shell_append(GTK_MENU_SHELL(submenu), child_widget);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar_), item);
    }
}

GtkWidget* NativeMenu::add_node(const app::MenuNodeHandle& node, GtkAccelGroup* accelerators) {
    const std::string label = node->label();
    GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
    gtk_widget_set_name(item, std::string(node->id()).c_str());
    gtk_widget_set_sensitive(item, node->enabled());
    // A top-level menu only opens its submenu, so it gets neither a shortcut nor a binding.
    if (node->kind() != app::MenuNodeKind::Menu) {
        if (const auto accel = gtk_accelerator(node->accelerator())) {
            guint key = 0;
            GdkModifierType modifiers{};
            gtk_accelerator_parse(accel->c_str(), &key, &modifiers);
            // Parsing leaves the key at 0 when it fails; the entry then has no shortcut but can
            // still be clicked.
            if (key != 0)
                gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers,
                                           GTK_ACCEL_VISIBLE);
        }
        // The binding is deleted together with the signal connection.
        g_signal_connect_data(
            item, "activate", G_CALLBACK(on_item_activate), new ItemBinding{node, &activate_},
            [](gpointer data, GClosure*) { delete static_cast<ItemBinding*>(data); },
            GConnectFlags{});
    }
    nodes_.emplace_back(node, item);
    return item;
}

// Compares before writing, so unchanged entries are not touched and cause no needless redraw.
void NativeMenu::refresh() {
    for (const auto& [node, widget] : nodes_) {
        const std::string label = node->label();
        if (label != gtk_menu_item_get_label(GTK_MENU_ITEM(widget)))
            gtk_menu_item_set_label(GTK_MENU_ITEM(widget), label.c_str());
        const bool enabled = node->enabled();
        if (enabled != static_cast<bool>(gtk_widget_get_sensitive(widget)))
            gtk_widget_set_sensitive(widget, enabled);
    }
}

// Gives the first match among entries that are not menus, or null; a menu with the same id is
// found only through menu_widget.
GtkWidget* NativeMenu::item_widget(std::string_view id) const {
    for (const auto& [node, widget] : nodes_) {
        if (node->kind() != app::MenuNodeKind::Menu && node->id() == id)
            return widget;
    }
    return nullptr;
}

GtkWidget* NativeMenu::menu_widget(std::string_view id) const {
    for (const auto& [node, widget] : nodes_) {
        if (node->kind() == app::MenuNodeKind::Menu && node->id() == id)
            return widget;
    }
    return nullptr;
}

} // namespace velk::shell
