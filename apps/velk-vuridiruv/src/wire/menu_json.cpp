/*
 * Renders the menu model as a compact JSON array. The bar's menus form the outer level, and
 * write_item adds each child of a menu to that menu's items. Children are written one level deep:
 * write_item does not descend into a node's own children.
 */
#include "wire/menu_json.hpp"

#include "velk/base/json/json_writer.hpp"

namespace velk::app {
namespace {

void write_item(json::JsonWriter& w, const MenuNode& node) {
    w.begin_object();
    w.key("kind");
    switch (node.kind()) {
    case MenuNodeKind::Separator:
        // A separator carries its kind and nothing else, so its object is closed here and the
        // shared members below are skipped.
        w.string("separator");
        w.end_object();
        return;
    case MenuNodeKind::Predefined:
        w.string("predefined");
        break;
    default:
        w.string("item");
        break;
    }
    w.key("id");
    w.string(node.id());
    w.key("label");
    w.string(node.label());
    // Predefined entries have no accelerator member at all, whereas an item without one gets null.
    if (node.kind() == MenuNodeKind::Item) {
        w.key("accelerator");
        if (node.accelerator().empty())
            w.null();
        else
            w.string(node.accelerator());
    }
    w.key("enabled");
    w.boolean(node.enabled());
    w.end_object();
}

} // namespace

std::string menu_bar_json(const MenuModel& menu) {
    json::JsonWriter w;
    w.begin_array();
    for (const MenuNodeHandle& bar_menu : menu.menus) {
        w.begin_object();
        w.key("id");
        w.string(bar_menu->id());
        w.key("label");
        w.string(bar_menu->label());
        w.key("items");
        w.begin_array();
        for (const MenuNodeHandle& node : bar_menu->children())
            write_item(w, *node);
        w.end_array();
        w.end_object();
    }
    w.end_array();
    return w.take();
}

} // namespace velk::app
