#pragma once

// The native menu as data: four menus (File, Edit, Window, Help) of
// application items, the platform's predefined items and separators, with
// their ids, label keys, accelerators, labels and enabled states.
//
// A host builds its native menu from the model and mirrors later changes of
// labels and enabled states; the test bridge shows the model as it is.
// Application items tell the page when they are chosen ("menu:{id}" events);
// predefined items act by themselves in the host and tell the page nothing.
//
// Nodes are shared: the menu bar, DocMenuItems and MenuLabels hold the same
// nodes, which live as long as their last holder. A node's label and enabled
// state may be read and changed from any thread; the tree's shape never
// changes after it is built.

#include "velk/app/events.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

enum class MenuNodeKind : std::uint8_t {
    Item,       // an application item: choosing it sends "menu:{id}"
    Predefined, // the platform's item of that kind (id names the kind)
    Menu,       // a menu of the menu bar
    Separator,
};

// One labelled node of the menu bar (or a separator, which has no id, label
// key or label).
class MenuNode {
public:
    MenuNode(MenuNodeKind kind, std::string_view id, std::string_view label_key,
             std::string_view accelerator, bool enabled, std::string label,
             std::vector<std::shared_ptr<MenuNode>> children = {});

    MenuNode(const MenuNode&) = delete;
    MenuNode& operator=(const MenuNode&) = delete;

    [[nodiscard]] MenuNodeKind kind() const noexcept { return kind_; }
    // Application items: "open", "save", "save_as", "reveal", "close_flow",
    // "settings", "help", "about". Predefined items: "quit", "cut", "copy",
    // "paste", "select_all", "minimize", "maximize". Menus: "file", "edit",
    // "window", "help". Separators: "".
    [[nodiscard]] std::string_view id() const noexcept { return id_; }
    // The key of its label in the text tables ("menu.about" is a named label).
    [[nodiscard]] std::string_view label_key() const noexcept { return label_key_; }
    // In the shell's notation ("CmdOrCtrl+Shift+S"); empty when it has none.
    [[nodiscard]] std::string_view accelerator() const noexcept { return accelerator_; }
    // The items of a menu in display order; empty for the other kinds.
    [[nodiscard]] const std::vector<std::shared_ptr<MenuNode>>& children() const noexcept {
        return children_;
    }

    [[nodiscard]] std::string label() const;
    void set_label(std::string label);
    // Only application items can be disabled; the others always read true.
    [[nodiscard]] bool enabled() const;
    // Ignored for anything but an application item.
    void set_enabled(bool enabled);

private:
    MenuNodeKind kind_;
    std::string id_;
    std::string label_key_;
    std::string accelerator_;
    std::vector<std::shared_ptr<MenuNode>> children_;
    mutable std::mutex mutex_;
    std::string label_;
    bool enabled_;
};

using MenuNodeHandle = std::shared_ptr<MenuNode>;

// The four items that only make sense with a flow loaded, in this order.
// Commands receive them as the application state "docItems".
struct DocMenuItems {
    MenuNodeHandle save;
    MenuNodeHandle save_as;
    MenuNodeHandle reveal;
    MenuNodeHandle close_flow;
};

// What relabelling needs: the application name (for "menu.about") and every
// labelled node with its key, in registration order (19 entries: the eight
// application items, then quit, File, the four clipboard items, Edit, Help,
// minimize, maximize, Window).
class MenuLabels {
public:
    struct Entry {
        std::string_view key;
        MenuNodeHandle node;
    };

    MenuLabels(std::string app_name, std::vector<Entry> entries)
        : app_name_(std::move(app_name)), entries_(std::move(entries)) {}

    [[nodiscard]] const std::string& app_name() const noexcept { return app_name_; }
    [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }

private:
    std::string app_name_;
    std::vector<Entry> entries_;
};

// The built menu: the bar with its four menus and the two application states.
struct MenuModel {
    std::vector<MenuNodeHandle> menus; // File, Edit, Window, Help
    DocMenuItems doc_items;
    MenuLabels labels;

    // The node with that id among the items of all menus; none when there is
    // no such item (menus themselves are not searched).
    [[nodiscard]] MenuNodeHandle find_item(std::string_view id) const;
};

// Builds the menu with its labels in `lang` ("de" or "en", as current_lang
// gives it) and `app_name` in the about item ("About {name} …"). At start
// open, settings, help and about are enabled; save, save_as, reveal and
// close_flow are disabled. Accelerators: open "CmdOrCtrl+O", save
// "CmdOrCtrl+S", save_as "CmdOrCtrl+Shift+S", close_flow "CmdOrCtrl+W",
// settings "CmdOrCtrl+Comma". Never fails.
[[nodiscard]] MenuModel build_app_menu(std::string_view lang, std::string app_name);

// Sets the label of every entry anew in `lang`, in registration order.
void relabel_menu(const MenuLabels& labels, std::string_view lang);

// Command "set_doc_menu_enabled": sets save, save_as, reveal and close_flow,
// in this order, to `enabled`. Never fails. open_flow uses it with true.
void set_doc_menu_enabled(bool enabled, const DocMenuItems& items);

// The ids whose choice the page hears about: "open", "save", "save_as",
// "reveal", "close_flow", "settings", "about", "help".
[[nodiscard]] bool is_application_item(std::string_view id) noexcept;

// The shell's menu-event handler: emits "menu:{id}" with the payload null
// for an application item's id; any other id (a predefined item) is
// ignored. It does not look at the item's enabled state: the platform sends
// no event for a disabled item.
void on_menu_event(std::string_view id, EventSink& events);

enum class MenuActivation : std::uint8_t {
    Emitted,    // "menu:{id}" was emitted
    Disabled,   // an application item that is disabled: nothing happens
    Predefined, // a predefined item: it acts in the host, the page hears nothing
    Unknown,    // no item has that id
};

// Chooses the item with `id` as a click would: an enabled application item
// emits its event through on_menu_event, everything else emits nothing.
MenuActivation activate_menu_item(const MenuModel& menu, std::string_view id, EventSink& events);

} // namespace velk::app
