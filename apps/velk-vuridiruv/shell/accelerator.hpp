#pragma once

// Accelerator texts of the menu model ("CmdOrCtrl+Shift+S") in GTK's notation
// ("<Control><Shift>s"), ready for gtk_accelerator_parse.

#include <optional>
#include <string>
#include <string_view>

namespace velk::shell {

// The GTK accelerator of `accelerator`: "+"-separated modifiers (CmdOrCtrl,
// CommandOrControl, Ctrl and Control -> <Control>; Cmd, Command and Super ->
// <Super>; Shift; Alt and Option -> <Alt>; AltGr) followed by one key (a
// letter in either case, a digit, F1 to F24, or a named key such as Comma,
// Period, Plus, Minus, Space, Tab, Enter, Escape, Backspace, Delete, Insert,
// Home, End, PageUp, PageDown, Up, Down, Left, Right). Names are matched
// without regard to letter case. None for an empty text, an unknown name, a
// missing key or a key followed by more text.
[[nodiscard]] std::optional<std::string> gtk_accelerator(std::string_view accelerator);

} // namespace velk::shell
