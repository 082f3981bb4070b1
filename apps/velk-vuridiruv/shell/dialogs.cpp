/*
 * Shows GTK file choosers and reports the chosen path through a callback. read_dialog_options
 * turns JSON into DialogOptions, from which show_file_dialog builds and shows the dialog without
 * waiting for an answer. The callback is kept on the heap as object data of the dialog:
 * on_response takes it out when an answer comes, and otherwise the data's destroy function calls
 * it with nullopt. Either path frees it after the call.
 */
#include "dialogs.hpp"

#include "glib_ptr.hpp"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

namespace velk::shell {
namespace {

struct DialogTexts {
    const char* title;
    // The underscore in the button text marks its mnemonic letter.
    const char* accept;
};

// SaveFile leaves the switch for the final return, which therefore also covers a value that has no
// case.
DialogTexts texts_for(DialogKind kind, bool german) {
    switch (kind) {
    case DialogKind::OpenFile:
        return german ? DialogTexts{"Öffnen", "_Öffnen"} : DialogTexts{"Open", "_Open"};
    case DialogKind::PickFolder:
        return german ? DialogTexts{"Ordner wählen", "_Auswählen"}
                      : DialogTexts{"Choose Folder", "_Select"};
    case DialogKind::SaveFile:
        break;
    }
    return german ? DialogTexts{"Speichern unter", "_Speichern"} : DialogTexts{"Save As", "_Save"};
}

GtkFileChooserAction action_for(DialogKind kind) {
    switch (kind) {
    case DialogKind::OpenFile:
        return GTK_FILE_CHOOSER_ACTION_OPEN;
    case DialogKind::PickFolder:
        return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case DialogKind::SaveFile:
        break;
    }
    return GTK_FILE_CHOOSER_ACTION_SAVE;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const std::string& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
        // The chooser takes the floating reference.
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

// Splits one path into start folder and proposed name. With "/data/a.velm" the folder becomes
// "/data", if that exists, and the name "a.velm"; a bare "a.velm" sets the name alone, and an
// existing directory sets the folder alone. The error_code overloads answer false for a path that
// cannot be examined, where the others would throw.
void start_save_at(GtkFileChooser* chooser, const std::string& default_path) {
    std::error_code ec;
    const std::filesystem::path path(default_path);
    if (std::filesystem::is_directory(path, ec)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    if (path.has_filename())
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

constexpr char done_key[] = "velk-dialog-done";

void on_response(GtkDialog* dialog, gint response, gpointer) {
    // Taken out first: the callback runs once even if GTK answers twice.
    auto* done = static_cast<DialogDone*>(g_object_steal_data(G_OBJECT(dialog), done_key));
    std::optional<std::string> path;
    // Any other response, such as cancelling or closing the window, leaves the path empty, and so
    // does a chooser that has no file name to give.
    if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (chosen)
            path = chosen.get();
    }
    // Destroying the dialog does not call `done` with nullopt, since stealing the data detached it
    // without running its destroy function. The path was copied out before the chooser goes away.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (done != nullptr) {
        (*done)(std::move(path));
        delete done;
    }
}

} // namespace

// Lenient by design of its checks: a member that is missing or has the wrong type is passed over
// and leaves its field as it was, so there is no failure to report.
DialogOptions read_dialog_options(const json::JsonValue& options) {
    DialogOptions out;
    if (options.as_object() == nullptr)
        return out;
    if (const json::JsonValue* filters = options.find("filters");
        filters != nullptr && filters->as_array() != nullptr) {
        for (const json::JsonValue& entry : *filters->as_array()) {
            const json::JsonValue* name = entry.find("name");
            const json::JsonValue* extensions = entry.find("extensions");
            if (name == nullptr || name->as_string() == nullptr || extensions == nullptr ||
                extensions->as_array() == nullptr)
                continue;
            FileFilter filter{*name->as_string(), {}};
            for (const json::JsonValue& extension : *extensions->as_array()) {
                if (extension.as_string() != nullptr && !extension.as_string()->empty())
                    filter.extensions.push_back(*extension.as_string());
            }
            // A filter left without extensions is dropped, as a GTK filter without patterns
            // matches no file.
            if (!filter.extensions.empty())
                out.filters.push_back(std::move(filter));
        }
    }
    if (const json::JsonValue* path = options.find("defaultPath");
        path != nullptr && path->as_string() != nullptr && !path->as_string()->empty())
        out.default_path = *path->as_string();
    // An empty title is kept, unlike an empty defaultPath, and then replaces the built-in title.
    if (const json::JsonValue* title = options.find("title");
        title != nullptr && title->as_string() != nullptr)
        out.title = *title->as_string();
    return out;
}

// Glob patterns match letter case, so each letter becomes a pair of both cases: "mp3" gives
// "*.[mM][pP]3", which also fits "SONG.MP3".
std::string extension_pattern(std::string_view extension) {
    if (extension == "*")
        return "*";
    std::string pattern = "*.";
    for (char c : extension) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            // Taken literally, not as a glob character.
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// `lang` selects German on an exact "de" and English otherwise. The returned pointer is valid only
// until the dialog is destroyed, which on_response does at the first answer.
GtkWidget* show_file_dialog(GtkWindow* parent, DialogKind kind, const DialogOptions& options,
                            std::string_view lang, DialogDone done) {
    const bool german = lang == "de";
    const DialogTexts texts = texts_for(kind, german);
    const std::string title = options.title.value_or(texts.title);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), parent, action_for(kind), german ? "_Abbrechen" : "_Cancel",
        GTK_RESPONSE_CANCEL, texts.accept, GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // Limits the choice to local files, which on_response needs to get a file system path.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    if (kind == DialogKind::SaveFile) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (options.default_path)
            start_save_at(chooser, *options.default_path);
    } else if (options.default_path) {
        // Here the default path is taken as the folder itself, while a save dialog may split it
        // into folder and name.
        gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    }
    if (kind != DialogKind::PickFolder)
        add_filters(chooser, options.filters);

    // From here on the dialog owns the callback. It is attached before the handler is connected
    // and the dialog shown, so on_response finds it at the first answer.
    g_object_set_data_full(G_OBJECT(dialog), done_key, new DialogDone(std::move(done)),
                           [](gpointer data) {
                               // The dialog went away unanswered (its parent closed).
                               auto* pending = static_cast<DialogDone*>(data);
                               (*pending)(std::nullopt);
                               delete pending;
                           });
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
    gtk_widget_show(dialog);
    return dialog;
}

} // namespace velk::shell
