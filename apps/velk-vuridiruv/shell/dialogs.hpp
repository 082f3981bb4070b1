#pragma once

// The page's file dialogs as native GTK file choosers, modal to the main
// window: one file to open, a folder, a save target (with overwrite
// confirmation). Each answers once, asynchronously, with the chosen path or
// none when the user cancels or the dialog goes away.

#include "velk/base/json/json_value.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::shell {

// A name filter: "VELK Model" with the extensions {"velm"}.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogOptions {
    std::vector<FileFilter> filters;
    std::optional<std::string> default_path;
    std::optional<std::string> title;
};

// The options as the page sends them: {"filters":[{"name":..,"extensions":[..]}],
// "defaultPath":..,"title":..}. Members of another shape are ignored, as are
// filters without a name or without extensions; anything but an object gives
// the defaults. Never fails.
[[nodiscard]] DialogOptions read_dialog_options(const json::JsonValue& options);

// The GTK name pattern for an extension, in any letter case: "velm" gives
// "*.[vV][eE][lL][mM]", "*" gives "*". Characters other than letters are
// taken literally.
[[nodiscard]] std::string extension_pattern(std::string_view extension);

enum class DialogKind : std::uint8_t { OpenFile, PickFolder, SaveFile };

using DialogDone = std::function<void(std::optional<std::string> path)>;

// Shows the dialog of `kind` over `parent` with texts in `lang` ("de" or
// "en") and calls `done` once on the main thread when it closes. SaveFile
// starts in the folder of `default_path` with its file name filled in, or in
// `default_path` itself when that is a folder. Returns the dialog widget.
GtkWidget* show_file_dialog(GtkWindow* parent, DialogKind kind, const DialogOptions& options,
                            std::string_view lang, DialogDone done);

} // namespace velk::shell
