#pragma once

// The small bodies that live with the dispatcher: the application's name and
// version and the close-flow menu item.

#include "velk/app/menu_model.hpp"

#include <string>
#include <string_view>

namespace velk::app {

class App;

// Command "get_app_name": the host's product name ("VELK Reader" in the
// window), or "velk-vuridiruv" when it gave none. Never fails.
[[nodiscard]] std::string get_app_name(const App& app);

// Command "get_app_version": the fixed "1.1.24". Never fails.
[[nodiscard]] std::string_view get_app_version() noexcept;

// Command "set_close_flow_enabled": sets close_flow alone, the fourth of the
// document items, to `enabled`. Never fails.
void set_close_flow_enabled(bool enabled, const DocMenuItems& items);

} // namespace velk::app
