#include "run_app.hpp"

#include "big_stack_thread.hpp"
#include "process_environment.hpp"
#include "velk/app/app_env.hpp"

#include <gio/gio.h>

#include <iostream>
#include <memory>
#include <mutex>

// Defined by the resource bundles that cmake/EmbedGResource.cmake compiles.
void velk_page_register_resource();
void velk_shell_scripts_register_resource();

namespace velk::shell {
namespace {

// The page must at least have its start file.
std::expected<void, std::string> check_page(const std::string& root) {
    const std::string start = root + "/index.html";
    if (!g_resources_get_info(start.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                              nullptr))
        return std::unexpected("the page has no " + start);
    return {};
}

} // namespace

void register_shell_resources() {
    static std::once_flag once;
    std::call_once(once, [] {
        velk_page_register_resource();
        velk_shell_scripts_register_resource();
    });
}

int run_app(ShellOptions options) {
    // While this is the only thread: these change the environment.
    prefer_shared_memory_rendering();
    keep_gl_out_of_program();
    run_page_scripts_interpreted();
    PageEvents events;
    std::unique_ptr<app::App> app;
    std::expected<void, std::string> context = std::unexpected(std::string("not built"));
    const auto started = run_on_big_stack(context_stack_bytes, [&] {
        register_shell_resources();
        context = check_page(options.page_root);
        if (!context)
            return;
        app = std::make_unique<app::App>(app::AppEnv::from_process_environment(), events,
                                         std::string(product_name));
        if (options.open_at_start)
            app->pending_open().put(*options.open_at_start);
    });
    if (!started) {
        std::cerr << started.error() << '\n';
        return failed_start_status;
    }
    if (!context) {
        std::cerr << "velk-vuridiruv: building the generated application context failed: "
                  << context.error() << '\n';
        return failed_start_status;
    }

    // Before GTK starts, so that the window's class names the program.
    g_set_prgname("velk-vuridiruv");
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        std::cerr << "error while building velk-vuridiruv: cannot open display: "
                  << (display != nullptr ? display : "") << '\n';
        return failed_start_status;
    }
    g_set_application_name(std::string(product_name).c_str());

    auto window = MainWindow::create(*app, events, std::move(options));
    if (!window) {
        std::cerr << "error while building velk-vuridiruv: " << window.error() << '\n';
        return failed_start_status;
    }
    // The loop ends with the window; a window destroyed after the loop ended
    // (the program is leaving) has no loop to end.
    g_signal_connect((*window)->window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                         if (gtk_main_level() > 0)
                             gtk_main_quit();
                     }),
                     nullptr);
    (*window)->show();
    gtk_main();
    events.close();
    return 0;
}

} // namespace velk::shell
