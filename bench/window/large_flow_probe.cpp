// One flow opened in the real window, as the user opens it from the flow
// selector: prints how long the page took to show it (or to refuse it), the
// longest time the window's main thread did not come round to a 5 ms timer
// meanwhile, and the peak resident memory of the web process. Used by
// bench/large_flow.sh; not a test.
//
// Usage: velk-vuridiruv-large-flow FLOW_PATH (the flow must lie in the flows
// directory, VELK_FLOWS_DIR, so that the selector offers it).
//
// The page's side is an added script: once the page is ready it chooses the
// flow in the selector and waits, frame by frame, for the drawn diagram with
// the run button enabled, or for the error dialog; after one more frame it
// reports through the document title, which this program watches.

#include "process_tree.hpp"
#include "run_app.hpp"

#include <dirent.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace velk::bench;

using Clock = std::chrono::steady_clock;

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string page_script(const std::string& path) {
    return R"((async () => {
  const path = )" +
           json_string(path) +
           R"(;
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  while (!document.documentElement.hasAttribute('data-ready')) await pause(20);
  const select = document.getElementById('flowSelect');
  while (![...select.options].some((o) => o.value === path)) await pause(20);
  document.title = 'bench-start';
  await pause(200);
  const started = performance.now();
  select.value = path;
  select.dispatchEvent(new Event('change'));
  let outcome = null;
  while (outcome === null) {
    if (document.querySelector('[data-dialog="toolerror"] .tool-error-message')) outcome = 'refused';
    else if (!document.getElementById('runBtn').disabled
      && document.querySelector('#diagramSection .flow-node')) outcome = 'shown';
    else await frame();
  }
  await frame();
  const ms = performance.now() - started;
  const message = document.querySelector('.tool-error-message')?.textContent ?? '';
  const boxes = document.querySelectorAll('#diagramSection .flow-node').length;
  document.title = 'bench-done ' + JSON.stringify({ outcome, ms, boxes, message });
})();)";
}

// The processes below this one whose name begins with "WebKitWeb".
std::vector<int> web_processes() {
    std::vector<int> web;
    for (int pid : family(getpid())) {
        if (name_of(pid).starts_with("WebKitWeb"))
            web.push_back(pid);
    }
    return web;
}

// The main thread's longest gap between two turns of a 5 ms timer since the
// page said it starts.
struct Stalls {
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    bool counting = false;
} stalls;

gboolean tick(gpointer) {
    const auto now = Clock::now();
    if (stalls.counting)
        stalls.longest = std::max(stalls.longest, now - stalls.last);
    stalls.last = now;
    return G_SOURCE_CONTINUE;
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
    const char* title = webkit_web_view_get_title(view);
    const std::string text = title != nullptr ? title : "";
    if (text == "bench-start") {
        stalls.counting = true;
        stalls.longest = {};
        stalls.last = Clock::now();
        return;
    }
    if (!text.starts_with("bench-done "))
        return;
    long web_peak_kb = 0;
    for (int pid : web_processes())
        web_peak_kb = std::max(web_peak_kb, status_kb(pid, "VmHWM"));
    std::printf("%s stall_ms=%.0f web_peak_mb=%.0f\n", text.c_str() + 11,
                std::chrono::duration<double, std::milli>(stalls.longest).count(),
                web_peak_kb / 1024.0);
    std::fflush(stdout);
    gtk_main_quit();
}

WebKitWebView* find_web_view(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget))
        return WEBKIT_WEB_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    WebKitWebView* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
        found = find_web_view(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

// Watches the title of the window's web view once it exists.
gboolean watch_title(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    WebKitWebView* view = nullptr;
    for (GList* w = windows; w != nullptr && view == nullptr; w = w->next)
        view = find_web_view(GTK_WIDGET(w->data));
    g_list_free(windows);
    if (view == nullptr)
        return G_SOURCE_CONTINUE;
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FLOW_PATH\n", argv[0]);
        return 2;
    }
    g_timeout_add(5, tick, nullptr);
    g_timeout_add(10, watch_title, nullptr);
    velk::shell::ShellOptions options;
    options.extra_scripts = {page_script(argv[1])};
    return velk::shell::run_app(std::move(options));
}
