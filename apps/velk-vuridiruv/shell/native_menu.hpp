#pragma once

// The GTK menu bar made from the application's menu model: one GtkMenuItem
// per node, accelerators in the window's accelerator group, labels and
// enabled states copied from the model. The model may change (a language
// switch relabels it, commands enable and disable document items); refresh()
// copies those changes to the widgets.

#include "velk/app/menu_model.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::shell {

class NativeMenu {
public:
    // Called on the main thread with the node of an enabled item the user
    // chose (by click or accelerator).
    using Activate = std::function<void(const app::MenuNodeHandle& node)>;

    // Builds the bar for `model`; accelerators that gtk_accelerator() cannot
    // read are left off the item (it stays usable by click).
    NativeMenu(const app::MenuModel& model, GtkAccelGroup* accelerators, Activate activate);
    NativeMenu(const NativeMenu&) = delete;
    NativeMenu& operator=(const NativeMenu&) = delete;

    // The GtkMenuBar; owned by its container once packed.
    [[nodiscard]] GtkWidget* bar() const noexcept { return bar_; }

    // Copies each node's label and enabled state to its widget where it
    // changed. Main thread only.
    void refresh();

    // The widget of the item with `id` (menus are not searched: the Help menu
    // and the handbook item share the id "help"); nullptr when there is none.
    [[nodiscard]] GtkWidget* item_widget(std::string_view id) const;
    // The widget of the menu with `id` in the bar; nullptr when there is none.
    [[nodiscard]] GtkWidget* menu_widget(std::string_view id) const;

private:
    GtkWidget* add_node(const app::MenuNodeHandle& node, GtkAccelGroup* accelerators);

    GtkWidget* bar_;
    Activate activate_;
    std::vector<std::pair<app::MenuNodeHandle, GtkWidget*>> nodes_;
};

} // namespace velk::shell
