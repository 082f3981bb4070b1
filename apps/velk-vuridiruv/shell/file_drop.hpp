#pragma once

// Files dropped on the window from outside: taken at GTK level from the web
// view, so WebKit never navigates to a dropped file. Only file:// addresses of
// a text/uri-list become paths; drags that start inside the page (its own
// drag and drop) stay WebKit's.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace velk::shell {

// The local paths of `uris`, in order: each file:// address decoded to its
// file name; every other address (http, a file on another host, a malformed
// one) is left out.
[[nodiscard]] std::vector<std::string> dropped_paths(const std::vector<std::string>& uris);

using DropHandler = std::function<void(std::vector<std::string> paths)>;

// Takes over drops from outside the program on `view`; `on_drop` receives the
// paths of each drop that carried at least one local file.
void install_file_drop(WebKitWebView* view, DropHandler on_drop);

} // namespace velk::shell
