#pragma once

// The drop-down list of a <select> in the page, shown as a GTK menu of the
// shell's own. WebKit's own popup takes each entry's tooltip as Pango markup,
// so an option value such as "<span size='xx-large'>…</span>" would show as
// big text instead of the value that is sent; here every label and tooltip
// goes in as plain text, with no markup and no mnemonic.

#include <webkit2/webkit2.h>

namespace velk::shell {

// From now on every drop-down list that `view` opens is shown by the shell:
// one item per entry with the entry's label as plain text and its tooltip
// (the option's title) as plain tooltip text, group labels and disabled
// entries insensitive, the selected entry marked. Choosing an item selects
// the entry in the page; closing the menu in any other way leaves the choice
// as it was. The menu is attached to `view` and goes with it. Never fails.
void install_option_menu(WebKitWebView* view);

} // namespace velk::shell
