/*
 * Builds the main window around a web view, keeps its page running and its navigation confined,
 * and saves its geometry. Creation joins menu, bridge, view and signals and applies the saved size
 * and position; showing then loads the page. Configure and close signals pass through a throttle
 * that decides when the geometry is read and written to the configuration. Signal handlers hold
 * pointers into the window object, so it has to outlive the widgets; once they are destroyed, its
 * window and view pointers are null.
 */
#include "main_window.hpp"

#include "file_drop.hpp"
#include "glib_ptr.hpp"
#include "navigation_policy.hpp"
#include "opener.hpp"
#include "option_menu.hpp"
#include "page_scheme.hpp"
#include "page_settings.hpp"
#include "velk/app/config.hpp"

#include <chrono>
#include <cmath>
#include <iostream>
#include <utility>

namespace velk::shell {
namespace {

PhysicalGeometry read_geometry(GtkWindow* window, int scale) {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    // GTK speaks in logical pixels; times the scale factor they are the
    // physical pixels that the saved record is made from.
    gtk_window_get_size(window, &width, &height);
    gtk_window_get_position(window, &x, &y);
    // Sizes are clamped at zero before the unsigned cast. Positions keep their sign, since a
    // window can lie left of or above the origin. At scale 2, a window of 900 by 600 at (-10, 20)
    // gives 1800 by 1200 at (-20, 40).
    return PhysicalGeometry{
        .width = static_cast<std::uint32_t>(std::max(0, width) * scale),
        .height = static_cast<std::uint32_t>(std::max(0, height) * scale),
        .x = x * scale,
        .y = y * scale,
    };
}

// Answers a navigation or new-window decision exactly once on each path, with use or ignore. An
// external address is ignored first, so the view stays on its page while the address goes to the
// opener.
void apply_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      const std::function<void(const std::string&)>& open_externally) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    // A missing address is judged as an empty one.
    const NavigationRequest request{
        .uri = uri != nullptr ? uri : "",
        .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
        .link_clicked = webkit_navigation_action_get_navigation_type(action) ==
                        WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
        .mouse_button = webkit_navigation_action_get_mouse_button(action),
        .ctrl = (modifiers & GDK_CONTROL_MASK) != 0,
        .shift = (modifiers & GDK_SHIFT_MASK) != 0,
        .alt = (modifiers & GDK_MOD1_MASK) != 0,
    };
    switch (judge_navigation(request)) {
    case NavigationVerdict::Allow:
        webkit_policy_decision_use(decision);
        return;
    case NavigationVerdict::OpenExternally:
        webkit_policy_decision_ignore(decision);
        open_externally(std::string(request.uri));
        return;
    case NavigationVerdict::Refuse:
        break;
    }
    webkit_policy_decision_ignore(decision);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    // Response decisions are a class of their own and carry no navigation action, so they are
    // answered here and never reach apply_navigation.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Whatever the view cannot show would become a download: never.
        if (!webkit_response_policy_decision_is_mime_type_supported(
                WEBKIT_RESPONSE_POLICY_DECISION(decision)))
            webkit_policy_decision_ignore(decision);
        else
            webkit_policy_decision_use(decision);
        return TRUE;
    }
    // The data is the address of the window's own options_.open_externally, not a copy.
    const auto& open_externally =
        *static_cast<const std::function<void(const std::string&)>*>(data);
    apply_navigation(decision, type, open_externally);
    return TRUE;
}

// Follows the page's document title and falls back to the product name while that is null or
// empty.
void on_title(WebKitWebView* view, GParamSpec*, gpointer window) {
    const char* title = webkit_web_view_get_title(view);
    const std::string text = title != nullptr && *title != '\0' ? title : std::string(product_name);
    gtk_window_set_title(GTK_WINDOW(window), text.c_str());
}

// Loads the page again, unless its view is gone by then.
gboolean reload_page(gpointer weak_view) {
    // The weak reference yields a strong one or null, so the view cannot vanish during the load
    // call; that strong reference is given back afterwards.
    if (gpointer view = g_weak_ref_get(static_cast<GWeakRef*>(weak_view))) {
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), std::string(page_start_uri).c_str());
        g_object_unref(view);
    }
    return G_SOURCE_REMOVE;
}

// GLib calls this when the timeout source is removed, whether or not a reload took place. The weak
// reference has to be cleared before its memory goes, because GObject keeps its address.
void free_weak_view(gpointer weak_view) {
    auto* ref = static_cast<GWeakRef*>(weak_view);
    g_weak_ref_clear(ref);
    delete ref;
}

gboolean on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                             gpointer pacing) {
    // A crashed or killed page would leave a dead window: start it again,
    // paced so that a web process that never comes up is not restarted in a
    // tight loop.
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        // The monotonic clock counts microseconds, so dividing by 1000 gives milliseconds, and
        // changes to the system time do not disturb the pacing.
        const std::uint64_t wait = static_cast<PageRestartPacing*>(pacing)->next_wait_ms(
            static_cast<std::uint64_t>(g_get_monotonic_time() / 1000));
        if (wait == 0)
            std::cerr << "velk-vuridiruv: the page's web process ended; reloading the page\n";
        else
            std::cerr << "velk-vuridiruv: the page's web process ended; reloading the page in "
                      << wait / 1000 << " s\n";
        // The view may be destroyed during the wait, so the timer holds only a weak reference. It
        // sits on the heap because it must outlive this call at a fixed address.
        auto* weak_view = new GWeakRef;
        g_weak_ref_init(weak_view, view);
        // Even a wait of 0 goes through the main loop, so the reload starts after this signal
        // handler has returned.
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait), reload_page, weak_view,
                           free_weak_view);
    }
    return FALSE;
}

} // namespace

void setup_app(GtkWindow* window, const app::AppEnv& env) {
    const app::WindowConfig saved = app::load_config(env).window;
    // GTK's sizes are ints; larger saved values are clamped, not wrapped.
    const auto to_int = [](std::uint32_t v) {
        // The bound is 1048576: a saved width of 3000000000 would not fit an int and becomes
        // 1048576.
        return static_cast<int>(std::min<std::uint32_t>(v, 1 << 20));
    };
    // GTK requires sizes above zero, so a saved 0 is raised to 1; the window's minimum size hint
    // still applies on top.
    gtk_window_resize(window, std::max(1, to_int(saved.width)), std::max(1, to_int(saved.height)));
    if (saved.x && saved.y)
        gtk_window_move(window, *saved.x, *saved.y);
}

// The throttle is asked first, so a rejected event costs neither a geometry query nor a read of
// the configuration.
void on_window_event(GtkWindow* window, WindowEvent event, GeometryThrottle& throttle,
                     const app::AppEnv& env, std::uint64_t now_ms) {
    if (!throttle.admit(event, now_ms))
        return;
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    const PhysicalGeometry physical = read_geometry(window, scale);
    // The record is loaded anew for each save, so that its other members are written back as they
    // stand now rather than as they were at the start.
    app::VelkConfig config = app::load_config(env);
    config.window = logical_geometry(config.window, physical, static_cast<double>(scale));
    // A configuration that cannot be written loses this one save, silently.
    (void)app::store_config(env, config);
}

MainWindow::MainWindow(app::App& app, PageEvents& events, ShellOptions options)
    : app_(app), events_(events), options_(std::move(options)) {
    if (!options_.open_externally) {
        // The address is captured by value because the result callback may run after the caller's
        // string is gone.
        options_.open_externally = [](const std::string& uri) {
            open_uri(uri, [uri](std::expected<void, std::string> result) {
                if (!result)
                    std::cerr << "velk-vuridiruv: cannot open " << uri << ": " << result.error()
                              << '\n';
            });
        };
    }
}

std::expected<std::unique_ptr<MainWindow>, std::string>
MainWindow::create(app::App& app, PageEvents& events, ShellOptions options) {
    // The constructor is private, which rules out std::make_unique. If build fails, the destructor
    // run by this pointer destroys the window made so far.
    std::unique_ptr<MainWindow> window(new MainWindow(app, events, std::move(options)));
    if (auto built = window->build(); !built)
        return std::unexpected(built.error());
    return window;
}

// Works from the inside out: menu, web context, scripts and bridge come before the view that
// depends on them, then signals and layout, and last the saved geometry.
std::expected<void, std::string> MainWindow::build() {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_set_name(GTK_WIDGET(window_), "main");
    gtk_window_set_role(window_, "main");
    gtk_window_set_title(window_, std::string(product_name).c_str());
    gtk_window_set_icon_name(window_, "velk-vuridiruv");
    gtk_window_set_default_size(window_, declared_window_width, declared_window_height);
    gtk_window_set_resizable(window_, TRUE);
    GdkGeometry hints{};
    hints.min_width = min_window_width;
    hints.min_height = min_window_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(window_, accelerators);
    menu_ =
        std::make_unique<NativeMenu>(app_.build_menu(), accelerators,
                                     [this](const app::MenuNodeHandle& node) { activate(node); });
    // The window took its own reference when the group was added, so only the local one is
    // dropped.
    g_object_unref(accelerators);

    // Ephemeral: the page keeps nothing on disk; it has the commands for that.
    auto context = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    // One local page, never browsed: the smallest caches do.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(context.get(), options_.page_root);
    auto manager = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The one failure path. It leaves before the bridge and the view exist, with window_ already
    // set for the destructor to clean up.
    if (auto added = add_host_bridge_script(manager.get()); !added)
        return added;
    for (const std::string& source : options_.extra_scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager.get(), script);
        webkit_user_script_unref(script);
    }
    // The hook lets menu labels and enabled states follow what a command changed; menu_ already
    // exists by now.
    bridge_ = std::make_unique<PageBridge>(
        app_, window_,
        PageBridge::Hooks{.after_command = [this] { menu_->refresh(); },
                          .after_answer = options_.after_answer});
    bridge_->connect(manager.get());

    WebKitSettings* settings = new_page_settings(options_.console_to_stdout);
    // The context and the content manager can be set only at construction, hence g_object_new with
    // properties. The view keeps its own references, so the local owners may release theirs when
    // build returns.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                         "user-content-manager", manager.get(), "settings",
                                         settings, nullptr));
    g_object_unref(settings);

    // Here and for restarts_ below, the signal data is the address of a member, valid because
    // MainWindow cannot be copied and outlives the view.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy),
                     &options_.open_externally);
    g_signal_connect(view_, "notify::title", G_CALLBACK(on_title), window_);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_gone), &restarts_);
    install_option_menu(view_);
    // The callback captures the view itself and is freed together with that view's signal
    // connection.
    install_file_drop(view_, [view = view_](std::vector<std::string> paths) {
        deliver_to_page(view, "drop", file_drop_json(paths));
    });

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The menu bar keeps its natural height; the view expands into all the remaining space.
    gtk_box_pack_start(GTK_BOX(box), menu_->bar(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);

    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    events_.attach(view_);
    setup_app(window_, app_.env());
    return {};
}

MainWindow::~MainWindow() {
    // Destroying the window emits "destroy", which runs window_destroyed while this object is
    // still whole. If the user closed the window earlier, the pointer is already null and nothing
    // is destroyed twice.
    if (window_ != nullptr)
        gtk_widget_destroy(GTK_WIDGET(window_));
    bridge_.reset();
}

void MainWindow::show() {
    if (window_ == nullptr)
        return;
    // The load first: it starts the web process, whose launch then overlaps
    // with mapping and drawing the window.
    webkit_web_view_load_uri(view_, std::string(page_start_uri).c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// Items go to the app by id, predefined entries are carried out on the window or the view, and
// other kinds do nothing.
void MainWindow::activate(const app::MenuNodeHandle& node) {
    if (node->kind() == app::MenuNodeKind::Item)
        app::on_menu_event(node->id(), app_.events());
    else if (node->kind() == app::MenuNodeKind::Predefined)
        predefined(node->id());
}

// An id that matches none of the names below is ignored, as is any call after the window was
// destroyed.
void MainWindow::predefined(std::string_view id) {
    if (window_ == nullptr)
        return;
    if (id == "quit") {
        // Through the close request, so that the geometry is saved as on any close.
        gtk_window_close(window_);
    } else if (id == "cut") {
        webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_CUT);
    } else if (id == "copy") {
        webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY);
    } else if (id == "paste") {
        webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_PASTE);
    } else if (id == "select_all") {
        webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    } else if (id == "minimize") {
        gtk_window_iconify(window_);
    } else if (id == "maximize") {
        // One entry toggles between the maximized and the normal state.
        if (gtk_window_is_maximized(window_))
            gtk_window_unmaximize(window_);
        else
            gtk_window_maximize(window_);
    }
}

void MainWindow::window_event(WindowEvent event) {
    on_window_event(window_, event, throttle_, app_.env(),
                    unix_time_ms(std::chrono::system_clock::now()));
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // Scale 1 leaves the values in logical pixels, which is enough to detect a change; the save
    // reads the geometry again with the real scale.
    const PhysicalGeometry now = read_geometry(self->window_, 1);
    const PhysicalGeometry before = std::exchange(self->last_seen_, now);
    // GTK also sends this event when nothing changed, and then neither branch runs. Size is tested
    // first, so dragging the left edge, which alters width and x together, counts as one resize;
    // the save covers size and position either way.
    if (now.width != before.width || now.height != before.height)
        self->window_event(WindowEvent::Resized);
    else if (now.x != before.x || now.y != before.y)
        self->window_event(WindowEvent::Moved);
    return FALSE;
}

// The last point at which the closing window's geometry can still be read, since the window is
// destroyed after this returns.
gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<MainWindow*>(data)->window_event(WindowEvent::CloseRequested);
    // The close goes on.
    return FALSE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
    static_cast<MainWindow*>(data)->window_destroyed();
}

// Runs both for a close by the user and for the destructor. The null pointers make show and
// predefined return early afterwards.
void MainWindow::window_destroyed() {
    events_.close();
    window_ = nullptr;
    view_ = nullptr;
}

} // namespace velk::shell
