/*
 * Starts desktop handlers asynchronously and reports through the caller's OpenDone. open_path()
 * turns a path into a file URI and ends in open_uri(); reveal_item() goes through bus_ready() and
 * shown(), and a failure at either step ends in open_uri() too, with the folder. Each pending
 * operation is one heap object passed as callback data: the callback that receives it takes
 * ownership and frees it or hands it on. Arguments that fail the first checks are answered before
 * the function returns.
 */
#include "opener.hpp"

#include "glib_ptr.hpp"
#include "process_environment.hpp"

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace velk::shell {
namespace {

// How long the file manager may take to answer before the folder opens instead.
constexpr int show_items_timeout_ms = 5000;

void launched(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<OpenDone> done(static_cast<OpenDone*>(data));
    GErrorOwner error;
    if (g_app_info_launch_default_for_uri_finish(result, error.out_param()))
        (*done)({});
    else
        (*done)(std::unexpected(error.message()));
}

// The folder to open in place of showing `file` selected.
GObjectRef<GFile> folder_of(GFile* file) {
    if (g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY)
        return GObjectRef<GFile>::retain(file);
    // A root has no parent and stands for itself. "/tmp/a.txt" gives "/tmp"; a path where nothing
    // exists is no directory either, so it gives its parent too.
    GFile* parent = g_file_get_parent(file);
    return parent != nullptr ? GObjectRef<GFile>::adopt(parent) : GObjectRef<GFile>::retain(file);
}

// The state of one reveal, handed from reveal_item() to bus_ready() to shown(). open_folder()
// moves `done` away, so a request either calls `done` itself or calls open_folder(), once and
// never both.
struct RevealRequest {
    GObjectRef<GFile> file;
    OpenDone done;

    void open_folder() {
        const GCharPtr uri(g_file_get_uri(folder_of(file.get()).get()));
        open_uri(uri.get(), std::move(done));
    }
};

void shown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    GErrorOwner error;
    GVariant* reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out_param());
    if (reply != nullptr) {
        g_variant_unref(reply);
        request->done({});
        return;
    }
    request->open_folder();
}

void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    GErrorOwner error;
    auto bus = GObjectRef<GDBusConnection>::adopt(g_bus_get_finish(result, error.out_param()));
    if (!bus)
        return request->open_folder();
    const GCharPtr uri(g_file_get_uri(request->file.get()));
    const char* uris[] = {uri.get(), nullptr};
    // With NO_AUTO_START the bus does not launch a file manager for this call; when none is
    // running the call fails and shown() opens the folder. release() passes the request on to
    // shown(), so it must not be used here afterwards.
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, show_items_timeout_ms, nullptr, shown, request.release());
}

} // namespace

void open_uri(const std::string& uri, OpenDone done) {
    if (!g_uri_is_valid(uri.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        done(std::unexpected("invalid address: " + uri));
        return;
    }
    // The opened program gets the user's environment, not the one this
    // program set for its web processes.
    const auto context = GObjectRef<GAppLaunchContext>::adopt(new_launch_context());
    g_app_info_launch_default_for_uri_async(uri.c_str(), context.get(), nullptr, launched,
                                            new OpenDone(std::move(done)));
}

void open_path(const std::string& path, OpenDone done) {
    if (path.empty()) {
        done(std::unexpected(std::string("no path given")));
        return;
    }
    auto file = GObjectRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
    if (!g_file_query_exists(file.get(), nullptr)) {
        done(std::unexpected("No such file or directory: " + path));
        return;
    }
    const GCharPtr uri(g_file_get_uri(file.get()));
    open_uri(uri.get(), std::move(done));
}

void reveal_item(const std::string& path, OpenDone done) {
    if (path.empty()) {
        done(std::unexpected(std::string("no path given")));
        return;
    }
    auto* request = new RevealRequest{GObjectRef<GFile>::adopt(g_file_new_for_path(path.c_str())),
                                      std::move(done)};
    // Without a session bus the file manager cannot be asked; opening the
    // folder still works.
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        // An unset variable does not rule out a bus: its socket may stand in the runtime
        // directory, for example /run/user/1000/bus.
        const std::string runtime = g_get_user_runtime_dir();
        if (!g_file_test((runtime + "/bus").c_str(), G_FILE_TEST_EXISTS)) {
            std::unique_ptr<RevealRequest> owned(request);
            owned->open_folder();
            return;
        }
    }
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_ready, request);
}

} // namespace velk::shell
