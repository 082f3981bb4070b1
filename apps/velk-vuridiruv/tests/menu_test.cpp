// The menu model: its tree, labels in both languages, the document items and
// the events of chosen items.

#include "velk/app/menu_model.hpp"
#include "velk/app/texts.hpp"
#include "wire/menu_json.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace velk::app {
namespace {

// Builds the application menu with build_app_menu and compares its tree, label registry, enabled
// states, emitted events and JSON text with literal tables. The nodes are reached through shared
// handles: the bar, the label registry and doc_items point at the same objects, so a change made
// through one is read through another, even on a const MenuModel. Event tests hand a RecordingSink
// to on_menu_event or activate_menu_item and then compare the whole recorded list, so an extra,
// absent or reordered event fails as well.
class RecordingSink : public EventSink {
public:
    void emit(std::string_view name, std::string payload_json) override {
        events.emplace_back(std::string(name), std::move(payload_json));
    }
    std::vector<std::pair<std::string, std::string>> events;
};

// The views must point at text that outlives the row; the tables below fill them from string
// literals, so rows may be copied and returned freely.
struct ItemRow {
    MenuNodeKind kind;
    std::string_view id;
    std::string_view label_key;
    std::string_view accelerator;
    bool enabled;
};

constexpr auto item = MenuNodeKind::Item;
constexpr auto predefined = MenuNodeKind::Predefined;
// TreeAsBuilt compares each field of a separator too, so this row also pins that a separator has
// empty id, key and accelerator and reports itself enabled.
constexpr ItemRow separator_row{MenuNodeKind::Separator, "", "", "", true};

struct MenuRow {
    std::string_view id;
    std::string_view label_key;
    std::vector<ItemRow> items;
};

// The order of menus and rows is part of the expectation, because the nodes are matched by
// position. The four items that start disabled are save, save_as, reveal and close_flow, which
// need an open document.
std::vector<MenuRow> expected_tree() {
    return {
        {"file",
         "menu.file",
         {{item, "open", "menu.open", "CmdOrCtrl+O", true},
          {item, "save", "menu.save", "CmdOrCtrl+S", false},
          {item, "save_as", "menu.saveAs", "CmdOrCtrl+Shift+S", false},
          {item, "reveal", "menu.reveal", "", false},
          separator_row,
          {item, "close_flow", "menu.closeFlow", "CmdOrCtrl+W", false},
          separator_row,
          {item, "settings", "menu.settings", "CmdOrCtrl+Comma", true},
          {predefined, "quit", "menu.quit", "", true}}},
        {"edit",
         "menu.edit",
         {{predefined, "cut", "menu.cut", "", true},
          {predefined, "copy", "menu.copy", "", true},
          {predefined, "paste", "menu.paste", "", true},
          {predefined, "select_all", "menu.selectAll", "", true}}},
        {"window",
         "menu.window",
         {{predefined, "minimize", "menu.minimize", "", true},
          {predefined, "maximize", "menu.maximize", "", true}}},
        {"help",
         "menu.help",
         {{item, "help", "menu.handbook", "", true},
          separator_row,
          {item, "about", "menu.about", "", true}}},
    };
}

// Walks the bar and the expected table side by side, comparing label keys instead of label texts,
// so a changed translation does not touch this test.
TEST(MenuModelTest, TreeAsBuilt) {
    const MenuModel menu = build_app_menu("en", "VELK Reader");
    const std::vector<MenuRow> expected = expected_tree();
    // The sizes are asserted and not just expected: the loops index both sides by the table's
    // length, and a shorter menu would be read past its end.
    ASSERT_EQ(menu.menus.size(), expected.size());
    for (std::size_t m = 0; m < expected.size(); ++m) {
        const MenuNode& bar_menu = *menu.menus[m];
        SCOPED_TRACE(expected[m].id);
        EXPECT_EQ(bar_menu.kind(), MenuNodeKind::Menu);
        EXPECT_EQ(bar_menu.id(), expected[m].id);
        EXPECT_EQ(bar_menu.label_key(), expected[m].label_key);
        ASSERT_EQ(bar_menu.children().size(), expected[m].items.size());
        for (std::size_t i = 0; i < expected[m].items.size(); ++i) {
            const MenuNode& node = *bar_menu.children()[i];
            const ItemRow& row = expected[m].items[i];
            // Together with the menu's id above, this index tells which row a failed comparison
            // belongs to; a separator has no id that could name it.
            SCOPED_TRACE(i);
            EXPECT_EQ(node.kind(), row.kind);
            EXPECT_EQ(node.id(), row.id);
            EXPECT_EQ(node.label_key(), row.label_key);
            EXPECT_EQ(node.accelerator(), row.accelerator);
            EXPECT_EQ(node.enabled(), row.enabled);
        }
    }
}

// Pins the registry's order, which differs from the order on screen, and that its entries and
// doc_items hold the very nodes of the tree and no copies.
TEST(MenuModelTest, LabelsAreRegisteredInBuildOrderAndShareTheNodes) {
    const MenuModel menu = build_app_menu("en", "VELK Reader");
    std::vector<std::string_view> keys;
    for (const MenuLabels::Entry& entry : menu.labels.entries())
        keys.push_back(entry.key);
    // A menu's own key comes after those of its items, as with "menu.cut" to "menu.selectAll"
    // before "menu.edit". Separators register nothing, so there are 19 entries: 4 menus and 15
    // items.
    EXPECT_EQ(keys, (std::vector<std::string_view>{
                        "menu.open", "menu.save", "menu.saveAs", "menu.reveal", "menu.closeFlow",
                        "menu.settings", "menu.about", "menu.handbook", "menu.quit", "menu.file",
                        "menu.cut", "menu.copy", "menu.paste", "menu.selectAll", "menu.edit",
                        "menu.help", "menu.minimize", "menu.maximize", "menu.window"}));
    // Entry 9 is "menu.file", after the nine keys from "menu.open" to "menu.quit". Comparing the
    // handles shows that relabelling through the registry reaches the node in the bar.
    EXPECT_EQ(menu.labels.entries()[9].node, menu.menus[0]);
    EXPECT_EQ(menu.doc_items.save, menu.find_item("save"));
    EXPECT_EQ(menu.doc_items.save_as, menu.find_item("save_as"));
    EXPECT_EQ(menu.doc_items.reveal, menu.find_item("reveal"));
    EXPECT_EQ(menu.doc_items.close_flow, menu.find_item("close_flow"));
    EXPECT_EQ(menu.labels.app_name(), "VELK Reader");
}

// Puts the menu's own label first and then those of its children in order, leaving out separators.
// For the file menu that gives 1 + 7 = 8 texts.
std::vector<std::string> file_menu_labels(const MenuModel& menu) {
    std::vector<std::string> labels{menu.menus[0]->label()};
    for (const MenuNodeHandle& node : menu.menus[0]->children()) {
        if (node->kind() != MenuNodeKind::Separator)
            labels.push_back(node->label());
    }
    return labels;
}

TEST(MenuModelTest, FileMenuInBothLanguages) {
    const MenuModel menu = build_app_menu("de", "VELK Reader");
    EXPECT_EQ(file_menu_labels(menu),
              (std::vector<std::string>{"Datei", "Öffnen …", "Speichern", "Speichern unter …",
                                        "Im Dateimanager zeigen", "Flow schließen",
                                        "Einstellungen …", "Beenden"}));
    EXPECT_EQ(menu.find_item("about")->label(), "Über VELK Reader …");

    // Only the registry is passed, yet the labels read through the tree change. The application
    // name must survive this step, since the "about" label is composed again with it.
    relabel_menu(menu.labels, "en");
    EXPECT_EQ(
        file_menu_labels(menu),
        (std::vector<std::string>{"File", "Open …", "Save", "Save as …", "Show in File Manager",
                                  "Close Flow", "Settings …", "Quit"}));
    EXPECT_EQ(menu.find_item("about")->label(), "About VELK Reader …");
    // The id "help" belongs to both a menu and an item in it. find_item yields the item, so the
    // menu's label has to be read by its position in the bar.
    EXPECT_EQ(menu.find_item("help")->label(), "VELK Handbook");
    EXPECT_EQ(menu.menus[3]->label(), "Help");
}

// The result of find_item is dereferenced unchecked, so the id must be that of an existing item.
bool enabled(const MenuModel& menu, std::string_view id) {
    return menu.find_item(id)->enabled();
}

// Runs through three states in order, each starting from what the previous one left: everything
// on, close_flow alone off, everything off again.
TEST(MenuModelTest, DocumentItemsAreEnabledTogetherAndCloseFlowAlone) {
    const MenuModel menu = build_app_menu("en", "VELK Reader");
    set_doc_menu_enabled(true, menu.doc_items);
    // "open" and "settings" are not document items and were enabled from the start; they are
    // listed to show that the switch leaves them as they were.
    for (std::string_view id : {"save", "save_as", "reveal", "close_flow", "open", "settings"})
        EXPECT_TRUE(enabled(menu, id)) << id;

    // Goes through the single handle, which must leave the other three document items enabled.
    menu.doc_items.close_flow->set_enabled(false);
    EXPECT_FALSE(enabled(menu, "close_flow"));
    for (std::string_view id : {"save", "save_as", "reveal"})
        EXPECT_TRUE(enabled(menu, id)) << id;

    set_doc_menu_enabled(false, menu.doc_items);
    for (std::string_view id : {"save", "save_as", "reveal", "close_flow"})
        EXPECT_FALSE(enabled(menu, id)) << id;
    EXPECT_TRUE(enabled(menu, "open"));

    // Predefined items have no enabled state of their own.
    menu.find_item("quit")->set_enabled(false);
    // The call above is accepted without effect, in line with the JSON, where predefined items
    // carry "enabled":true.
    EXPECT_TRUE(enabled(menu, "quit"));
}

// on_menu_event sees only the id and no model, so "save" is emitted here although a freshly built
// menu has it disabled. The payload is the JSON text null, not an empty string.
TEST(MenuEventTest, ApplicationItemsTellThePage) {
    RecordingSink sink;
    for (std::string_view id :
         {"open", "save", "save_as", "reveal", "close_flow", "settings", "about", "help"})
        on_menu_event(id, sink);
    // None of these may emit: predefined items, a menu's id, the empty id, and "Open", which shows
    // that ids are matched with regard to case. The same sink is used, so a stray event would
    // lengthen the list below.
    for (std::string_view id : {"quit", "cut", "minimize", "file", "", "Open"})
        on_menu_event(id, sink);
    EXPECT_EQ(sink.events, (std::vector<std::pair<std::string, std::string>>{
                               {"menu:open", "null"},
                               {"menu:save", "null"},
                               {"menu:save_as", "null"},
                               {"menu:reveal", "null"},
                               {"menu:close_flow", "null"},
                               {"menu:settings", "null"},
                               {"menu:about", "null"},
                               {"menu:help", "null"},
                           }));
}

// Unlike on_menu_event, activate_menu_item looks the item up in the model first, so a disabled or
// unknown item is reported by the return value and sends nothing.
TEST(MenuEventTest, ActivationActsLikeAClick) {
    const MenuModel menu = build_app_menu("en", "VELK Reader");
    RecordingSink sink;
    EXPECT_EQ(activate_menu_item(menu, "help", sink), MenuActivation::Emitted);
    EXPECT_EQ(activate_menu_item(menu, "about", sink), MenuActivation::Emitted);
    EXPECT_EQ(activate_menu_item(menu, "quit", sink), MenuActivation::Predefined);
    EXPECT_EQ(activate_menu_item(menu, "save", sink), MenuActivation::Disabled);
    // "file" exists in the tree, but as a menu; only items can be activated, so it counts as
    // unknown just like "nope".
    EXPECT_EQ(activate_menu_item(menu, "file", sink), MenuActivation::Unknown);
    EXPECT_EQ(activate_menu_item(menu, "nope", sink), MenuActivation::Unknown);
    set_doc_menu_enabled(true, menu.doc_items);
    EXPECT_EQ(activate_menu_item(menu, "save", sink), MenuActivation::Emitted);
    // Seven activations leave three events. "save" appears once, from the call after the document
    // items were enabled.
    EXPECT_EQ(sink.events,
              (std::vector<std::pair<std::string, std::string>>{
                  {"menu:help", "null"}, {"menu:about", "null"}, {"menu:save", "null"}}));
}

// Pins the member order and which members each kind has: an item without accelerator writes null,
// a predefined item has no accelerator member at all, a separator has only its kind, and the menus
// of the bar carry no kind. The "…" is written as it is, not as an escape.
TEST(MenuJsonTest, WholeMenuBar) {
    const MenuModel menu = build_app_menu("en", "VELK Reader");
    EXPECT_EQ(
        menu_bar_json(menu),
        R"([{"id":"file","label":"File","items":[)"
        R"({"kind":"item","id":"open","label":"Open …","accelerator":"CmdOrCtrl+O","enabled":true},)"
        R"({"kind":"item","id":"save","label":"Save","accelerator":"CmdOrCtrl+S","enabled":false},)"
        R"({"kind":"item","id":"save_as","label":"Save as …","accelerator":"CmdOrCtrl+Shift+S","enabled":false},)"
        R"({"kind":"item","id":"reveal","label":"Show in File Manager","accelerator":null,"enabled":false},)"
        R"({"kind":"separator"},)"
        R"({"kind":"item","id":"close_flow","label":"Close Flow","accelerator":"CmdOrCtrl+W","enabled":false},)"
        R"({"kind":"separator"},)"
        R"({"kind":"item","id":"settings","label":"Settings …","accelerator":"CmdOrCtrl+Comma","enabled":true},)"
        R"({"kind":"predefined","id":"quit","label":"Quit","enabled":true}]},)"
        R"({"id":"edit","label":"Edit","items":[)"
        R"({"kind":"predefined","id":"cut","label":"Cut","enabled":true},)"
        R"({"kind":"predefined","id":"copy","label":"Copy","enabled":true},)"
        R"({"kind":"predefined","id":"paste","label":"Paste","enabled":true},)"
        R"({"kind":"predefined","id":"select_all","label":"Select All","enabled":true}]},)"
        R"({"id":"window","label":"Window","items":[)"
        R"({"kind":"predefined","id":"minimize","label":"Minimize","enabled":true},)"
        R"({"kind":"predefined","id":"maximize","label":"Maximize","enabled":true}]},)"
        R"({"id":"help","label":"Help","items":[)"
        R"({"kind":"item","id":"help","label":"VELK Handbook","accelerator":null,"enabled":true},)"
        R"({"kind":"separator"},)"
        R"({"kind":"item","id":"about","label":"About VELK Reader …","accelerator":null,"enabled":true}]}])");
}

} // namespace
} // namespace velk::app
