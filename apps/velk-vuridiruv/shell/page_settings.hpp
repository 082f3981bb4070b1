#pragma once

// The web view's settings for our one local page: what the page uses stays
// on, what it never uses (media, WebGL, Web Audio, the back-forward cache,
// GPU compositing, databases) stays off so that the web process neither
// loads nor keeps it.

#include <webkit2/webkit2.h>

namespace velk::shell {

// New settings for the page's web view (the caller owns them): no windows
// opened by script, no developer extras, console messages on standard output
// when `console_to_stdout`. Never fails.
[[nodiscard]] WebKitSettings* new_page_settings(bool console_to_stdout);

} // namespace velk::shell
