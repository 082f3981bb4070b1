/*
 * Intercepts the web view's drag signals and turns dropped file addresses into local paths for a
 * callback. Motion offers a copy when the drag carries a URI list, the drop then requests that
 * data, and its arrival converts the addresses, finishes the drag and calls the handler. Each step
 * first checks that the drag began in another program and otherwise leaves it to WebKit. The
 * handler lives on the heap and belongs to the signal connection that uses it.
 */
#include "file_drop.hpp"

#include "glib_ptr.hpp"

#include <gtk/gtk.h>

#include <utility>

namespace velk::shell {
namespace {

// GTK knows a source widget only for drags begun in this process, so null means another program.
bool from_outside(GdkDragContext* context) {
    return gtk_drag_get_source_widget(context) == nullptr;
}

GdkAtom uri_list_target(GtkWidget* widget, GdkDragContext* context) {
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    const GdkAtom target = gtk_drag_dest_find_target(widget, context, targets);
    gtk_target_list_unref(targets);
    return target;
}

// Handlers run before WebKit's own: answering here (TRUE, or stopping the
// emission) keeps a drop from outside away from the page's navigation.
gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!from_outside(context))
        return FALSE;
    const bool files = uri_list_target(widget, context) != GDK_NONE;
    // Action 0 tells the source that a drop here is refused.
    gdk_drag_status(context, files ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
    return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
    if (from_outside(context))
        g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                      gpointer) {
    if (!from_outside(context))
        return FALSE;
    // A refused drop must still be finished, or the source keeps waiting; an accepted one is
    // finished in on_data.
    const GdkAtom target = uri_list_target(widget, context);
    if (target == GDK_NONE)
        gtk_drag_finish(context, FALSE, FALSE, time);
    else
        gtk_drag_get_data(widget, context, target, time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
             guint time, gpointer user_data) {
    if (!from_outside(context))
        return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(data); list != nullptr) {
        for (gchar** uri = list; *uri != nullptr; ++uri)
            uris.emplace_back(*uri);
        g_strfreev(list);
    }
    std::vector<std::string> paths = dropped_paths(uris);
    // Success means at least one usable path; the FALSE after it tells the source not to delete
    // its data.
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (!paths.empty())
        (*static_cast<DropHandler*>(user_data))(std::move(paths));
}

} // namespace

std::vector<std::string> dropped_paths(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const std::string& uri : uris) {
        if (uri.size() < 7 || g_ascii_strncasecmp(uri.c_str(), "file://", 7) != 0)
            continue;
        gchar* host = nullptr;
        const GCharPtr path(g_filename_from_uri(uri.c_str(), &host, nullptr));
        const GCharPtr host_owner(host);
        // A file on another machine has no local path.
        const bool local =
            host == nullptr || *host == '\0' || g_ascii_strcasecmp(host, "localhost") == 0;
        if (path && local)
            paths.emplace_back(path.get());
    }
    return paths;
}

void install_file_drop(WebKitWebView* view, DropHandler on_drop) {
    auto* handler = new DropHandler(std::move(on_drop));
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect_data(
        view, "drag-data-received", G_CALLBACK(on_data), handler,
        [](gpointer data, GClosure*) { delete static_cast<DropHandler*>(data); }, GConnectFlags{});
}

} // namespace velk::shell
