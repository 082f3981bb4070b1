#pragma once

// The whole menu bar as JSON, as the test bridge shows it (GET /control/menu).

#include "velk/app/menu_model.hpp"

#include <string>

namespace velk::app {

// Compact JSON: an array of the four menus in display order, each
//   {"id":"file","label":"File","items":[…]}
// with its items in display order, each one of
//   {"kind":"item","id":"save","label":"Save","accelerator":"CmdOrCtrl+S","enabled":false}
//   {"kind":"predefined","id":"quit","label":"Quit","enabled":true}
//   {"kind":"separator"}
// "accelerator" is null for an application item without one.
[[nodiscard]] std::string menu_bar_json(const MenuModel& menu);

} // namespace velk::app
