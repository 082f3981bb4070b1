// The menu tree as data, its relabelling, the document items' enabled states
// and the events of chosen items.

#include "velk/app/menu_model.hpp"

#include "velk/app/texts.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace velk::app {
namespace {

// The ids whose choice is sent on as an event. An item added to build_app_menu needs its id here
// as well, or on_menu_event drops it.
constexpr std::array<std::string_view, 8> application_item_ids{
    "open", "save", "save_as", "reveal", "close_flow", "settings", "about", "help",
};

// "menu.about" carries the application name; every other key is a plain label.
std::string label_for(std::string_view key, std::string_view lang, std::string_view app_name) {
    // These two keys stand in the named table, whose texts hold a "{}" to be filled; menu_label
    // does not search that table.
    if (key == "menu.about" || key == "menu.quit.named")
        return menu_label_with_name(key, lang, app_name);
    return std::string(menu_label(key, lang));
}

// Makes the nodes of the menu tree and notes each labelled one with its key, so that relabel_menu
// can reach it later without walking the tree. It holds only views of the language and the name,
// so both must outlive it.
class Builder {
public:
    Builder(std::string_view lang, std::string_view app_name) : lang_(lang), app_name_(app_name) {}

    MenuNodeHandle item(std::string_view id, std::string_view key, std::string_view accelerator,
                        bool enabled) {
        return add(MenuNodeKind::Item, id, key, accelerator, enabled, {});
    }

    MenuNodeHandle predefined(std::string_view id, std::string_view key) {
        return add(MenuNodeKind::Predefined, id, key, {}, true, {});
    }

    MenuNodeHandle menu(std::string_view id, std::string_view key,
                        std::vector<MenuNodeHandle> children) {
        return add(MenuNodeKind::Menu, id, key, {}, true, std::move(children));
    }

    // Has no label, so it skips add() and leaves no entry; relabelling passes it by.
    static MenuNodeHandle separator() {
        return std::make_shared<MenuNode>(MenuNodeKind::Separator, "", "", "", true, "");
    }

    // Empties the builder's list, so it belongs after the last node is made.
    std::vector<MenuLabels::Entry> take_entries() { return std::move(entries_); }

private:
    MenuNodeHandle add(MenuNodeKind kind, std::string_view id, std::string_view key,
                       std::string_view accelerator, bool enabled,
                       std::vector<MenuNodeHandle> children) {
        auto node =
            std::make_shared<MenuNode>(kind, id, key, accelerator, enabled,
                                       label_for(key, lang_, app_name_), std::move(children));
        // The entry and the menu's child list share one node, so a label set through the entry
        // shows in the tree.
        entries_.push_back({key, node});
        return node;
    }

    std::string_view lang_;
    std::string_view app_name_;
    std::vector<MenuLabels::Entry> entries_;
};

} // namespace

// The enabled argument counts only for an Item; other kinds are enabled from the start, and
// set_enabled leaves them so.
MenuNode::MenuNode(MenuNodeKind kind, std::string_view id, std::string_view label_key,
                   std::string_view accelerator, bool enabled, std::string label,
                   std::vector<std::shared_ptr<MenuNode>> children)
    : kind_(kind), id_(id), label_key_(label_key), accelerator_(accelerator),
      children_(std::move(children)), label_(std::move(label)),
      enabled_(kind == MenuNodeKind::Item ? enabled : true) {}

std::string MenuNode::label() const {
    const std::lock_guard lock(mutex_);
    // The copy is made while the lock is held; a reference would let the caller read the text
    // during a set_label.
    return label_;
}

void MenuNode::set_label(std::string label) {
    const std::lock_guard lock(mutex_);
    label_ = std::move(label);
}

bool MenuNode::enabled() const {
    const std::lock_guard lock(mutex_);
    return enabled_;
}

void MenuNode::set_enabled(bool enabled) {
    if (kind_ != MenuNodeKind::Item)
        return;
    const std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

// Looks only at the direct children of the top menus, not at the menus themselves. So "help", the
// id of both a menu and an item in it, finds the item, and "file" finds nothing.
MenuNodeHandle MenuModel::find_item(std::string_view id) const {
    for (const MenuNodeHandle& menu : menus) {
        for (const MenuNodeHandle& node : menu->children()) {
            if (node->kind() != MenuNodeKind::Separator && node->id() == id)
                return node;
        }
    }
    return nullptr;
}

// The entries are registered in the order in which the nodes are made, which
// is the order relabelling walks them.
MenuModel build_app_menu(std::string_view lang, std::string app_name) {
    Builder b(lang, app_name);
    auto open = b.item("open", "menu.open", "CmdOrCtrl+O", true);
    // Save, save as, reveal and close start disabled; set_doc_menu_enabled switches these four
    // together.
    auto save = b.item("save", "menu.save", "CmdOrCtrl+S", false);
    auto save_as = b.item("save_as", "menu.saveAs", "CmdOrCtrl+Shift+S", false);
    auto reveal = b.item("reveal", "menu.reveal", "", false);
    auto close_flow = b.item("close_flow", "menu.closeFlow", "CmdOrCtrl+W", false);
    auto settings = b.item("settings", "menu.settings", "CmdOrCtrl+Comma", true);
    auto about = b.item("about", "menu.about", "", true);
    auto help = b.item("help", "menu.handbook", "", true);
    auto quit = b.predefined("quit", "menu.quit");
    // A menu takes finished children, so its items are made, and registered, before it: "open"
    // comes ahead of "file".
    auto file = b.menu("file", "menu.file",
                       {open, save, save_as, reveal, Builder::separator(), close_flow,
                        Builder::separator(), settings, quit});
    auto cut = b.predefined("cut", "menu.cut");
    auto copy = b.predefined("copy", "menu.copy");
    auto paste = b.predefined("paste", "menu.paste");
    auto select_all = b.predefined("select_all", "menu.selectAll");
    auto edit = b.menu("edit", "menu.edit", {cut, copy, paste, select_all});
    auto help_menu = b.menu("help", "menu.help", {help, Builder::separator(), about});
    auto minimize = b.predefined("minimize", "menu.minimize");
    auto maximize = b.predefined("maximize", "menu.maximize");
    auto window = b.menu("window", "menu.window", {minimize, maximize});

    // The builder still views app_name, so the name is moved away only here, after the last label
    // is made; take_entries does not read it.
    return MenuModel{
        .menus = {file, edit, window, help_menu},
        .doc_items = {save, save_as, reveal, close_flow},
        .labels = MenuLabels(std::move(app_name), b.take_entries()),
    };
}

// Labels are made anew from the key, by the same label_for that built them, so the application
// name is filled in again. Each node is locked on its own: a reader in the middle of the walk can
// see both languages.
void relabel_menu(const MenuLabels& labels, std::string_view lang) {
    for (const MenuLabels::Entry& entry : labels.entries())
        entry.node->set_label(label_for(entry.key, lang, labels.app_name()));
}

void set_doc_menu_enabled(bool enabled, const DocMenuItems& items) {
    for (const MenuNodeHandle& node : {items.save, items.save_as, items.reveal, items.close_flow}) {
        // An empty handle is skipped, so the set may be partly filled.
        if (node)
            node->set_enabled(enabled);
    }
}

bool is_application_item(std::string_view id) noexcept {
    return std::ranges::find(application_item_ids, id) != application_item_ids.end();
}

void on_menu_event(std::string_view id, EventSink& events) {
    // Choosing "save" emits "menu:save" with the JSON text null as payload; an id outside the list
    // emits nothing.
    if (is_application_item(id))
        events.emit("menu:" + std::string(id), "null");
}

// The checks run from the id to the kind to the state, and only an enabled Item reaches
// on_menu_event. With the menu as built, "cut" gives Predefined, "save" gives Disabled until the
// document items are enabled, and "open" gives Emitted.
MenuActivation activate_menu_item(const MenuModel& menu, std::string_view id, EventSink& events) {
    const MenuNodeHandle node = menu.find_item(id);
    if (!node)
        return MenuActivation::Unknown;
    if (node->kind() != MenuNodeKind::Item)
        return MenuActivation::Predefined;
    if (!node->enabled())
        return MenuActivation::Disabled;
    on_menu_event(id, events);
    return MenuActivation::Emitted;
}

} // namespace velk::app
