#include "process_environment.hpp"

#include <dlfcn.h>

#include <string>
#include <string_view>
#include <vector>

namespace velk::shell {
namespace {

// The variables the program set: only before other threads start.
std::vector<std::string>& set_names() {
    static std::vector<std::string> names;
    return names;
}

// Sets `name` unless the user did, and remembers that the program set it.
void set_default(const char* name, const char* value) {
    if (g_getenv(name) != nullptr)
        return;
    g_setenv(name, value, TRUE);
    set_names().emplace_back(name);
}

bool display_is_x11() {
    const std::string_view backend =
        g_getenv("GDK_BACKEND") != nullptr ? g_getenv("GDK_BACKEND") : "";
    return g_getenv("WAYLAND_DISPLAY") == nullptr || backend.starts_with("x11");
}

} // namespace

void prefer_shared_memory_rendering() {
    set_default("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
}

void keep_gl_out_of_program() {
    if (!display_is_x11() || g_getenv("GDK_GL") != nullptr ||
        g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES") != nullptr ||
        g_getenv("__EGL_VENDOR_LIBRARY_DIRS") != nullptr)
        return;
    set_default("GDK_GL", "disable");
    // eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS) is the first EGL call that
    // loads the driver list; WebKit's own EGL library is already mapped.
    using QueryString = const char* (*)(void* display, int name);
    constexpr int egl_extensions = 0x3055;
    g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "", TRUE);
    if (auto query = reinterpret_cast<QueryString>(dlsym(RTLD_DEFAULT, "eglQueryString")))
        query(nullptr, egl_extensions);
    g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
}

void run_page_scripts_interpreted() {
    set_default("JSC_useJIT", "0");
}

GAppLaunchContext* new_launch_context() {
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const std::string& name : set_names())
        g_app_launch_context_unsetenv(context, name.c_str());
    return context;
}

} // namespace velk::shell
