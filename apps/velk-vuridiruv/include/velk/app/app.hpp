#pragma once

// App: the application as the command bodies see it, built once by the host
// (the window or the test bridge) with what only the host can provide: the
// process environment, the way events reach the page and the product name.
//
// The host builds the menu through build_menu() while it starts; until then
// the application state "docItems" is not registered and the commands that
// need it fail (commands.hpp). Commands run one at a time, though not always
// on the same thread (the window runs most of them on a worker); menu
// activations and relabelling may meanwhile come from the main thread, which
// the menu's nodes allow (menu_model.hpp). Events may be emitted from any
// thread.

#include "velk/app/app_env.hpp"
#include "velk/app/directories.hpp"
#include "velk/app/events.hpp"
#include "velk/app/menu_model.hpp"
#include "velk/app/run_registry.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velk::app {

// Used when the host gives no product name.
inline constexpr std::string_view fallback_app_name = "velk-vuridiruv";

class App {
public:
    // `events` must outlive the App. `product_name` is the host's product
    // name ("VELK Reader" for the window); none selects fallback_app_name.
    App(AppEnv env, EventSink& events, std::optional<std::string> product_name);

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    [[nodiscard]] const AppEnv& env() const noexcept { return env_; }
    [[nodiscard]] EventSink& events() const noexcept { return events_; }

    // The product name, or fallback_app_name when the host gave none: the
    // answer of "get_app_name" and the name in the menu's about item.
    [[nodiscard]] std::string app_name() const;

    // Builds the menu bar in the language of current_lang and registers its
    // states (DocMenuItems, MenuLabels). A second call builds a fresh menu in
    // place of the first. Never fails.
    const MenuModel& build_menu();

    // The menu built by build_menu(); none before.
    [[nodiscard]] const MenuModel* menu() const noexcept { return menu_ ? &*menu_ : nullptr; }

    // Chooses the menu item `id` as a click would (activate_menu_item); an
    // enabled application item emits "menu:{id}" with the payload null.
    // Unknown when the menu has not been built.
    MenuActivation activate_menu_item(std::string_view id);

    // The whole menu bar as compact JSON: an array of the four menus, each
    // {"id","label","items":[...]}, items {"kind","id","label","accelerator",
    // "enabled"}, predefined items {"kind","id","label","enabled"},
    // separators {"kind":"separator"}. "[]" before build_menu().
    [[nodiscard]] std::string menu_bar_json() const;

    // The path waiting to be opened by the page ("take_pending_open").
    [[nodiscard]] PendingOpen& pending_open() noexcept { return pending_open_; }

    // The live runs and resumes. When the App goes away it closes them
    // (run_registry.hpp): no run event reaches `events` after that.
    [[nodiscard]] RunRegistry& runs() noexcept { return runs_; }

private:
    AppEnv env_;
    EventSink& events_;
    std::optional<std::string> product_name_;
    std::optional<MenuModel> menu_;
    PendingOpen pending_open_;
    // Last: closed first, while everything else is still there.
    RunRegistry runs_;
};

} // namespace velk::app
