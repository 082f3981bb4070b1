// A long run in the real window, as a user starts it: the program opens the
// flow file given on its command line, the probe clicks the run button once
// the page shows the flow, and waits for the result dialog. Prints the time
// from the click to the dialog (as the page saw it), the longest stall of the
// main loop meanwhile (a 10 ms timeout measuring its own lateness), the peak
// memory of the program with its web processes (the sum of their VmHWM, and
// the largest sum of their resident memory sampled every 100 ms), and the
// rows of the trail and the result dialog at the end.
//
// With --alone the same flow runs through the "run_flow" command with no one
// listening to its events: the time from the call to "flow-completed" and the
// program's VmHWM, for comparison.
//
// Gives up (printing gave_up=...) past VELK_BENCH_LIMIT_MB of resident memory
// (default 8000) or VELK_BENCH_LIMIT_S seconds (default 300). Used by
// bench/long_run.sh; not a test.

#include "process_tree.hpp"
#include "run_app.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/base/json/json_value.hpp"

#include <dirent.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velk::bench;

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

long env_number(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atol(text) : fallback;
}

long family_kb(const std::string& field) {
    long sum = 0;
    for (int pid : family(getpid()))
        sum += status_kb(pid, field);
    return sum;
}

// The main loop's lateness: a 10 ms timeout that notes how late it came.
struct StallMeter {
    static constexpr double period_ms = 10;
    double last = 0;
    double worst = 0;
    // The worst so far, for a probe that gives up on another thread.
    std::atomic<double> worst_seen{0};
    bool on = false;

    static gboolean tick(gpointer data) {
        auto& self = *static_cast<StallMeter*>(data);
        const double now = now_ms();
        if (self.on) {
            self.worst = std::max(self.worst, now - self.last - period_ms);
            self.worst_seen = self.worst;
        }
        self.last = now;
        return G_SOURCE_CONTINUE;
    }
};

StallMeter stalls;

// Samples the family's resident memory off the main loop (which may stall),
// and gives up past the limits.
class Watch {
public:
    Watch() : thread_([this] { run(); }) {}
    ~Watch() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    [[nodiscard]] long peak_kb() const { return peak_kb_.load(); }

private:
    void run() {
        const long limit_kb = env_number("VELK_BENCH_LIMIT_MB", 8000) * 1024;
        const double limit_ms = static_cast<double>(env_number("VELK_BENCH_LIMIT_S", 300)) * 1e3;
        const double start = now_ms();
        std::unique_lock lock(mutex_);
        while (!changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop_; })) {
            const long rss = family_kb("VmRSS");
            peak_kb_ = std::max(peak_kb_.load(), rss);
            if (rss > limit_kb || now_ms() - start > limit_ms) {
                std::printf("gave_up=%s after_s=%.1f rss_total_mb=%.0f peak_rss_sampled_mb=%.0f "
                            "longest_stall_ms=%.0f\n",
                            rss > limit_kb ? "memory" : "time", (now_ms() - start) / 1e3,
                            static_cast<double>(rss) / 1024.0,
                            static_cast<double>(peak_kb_.load()) / 1024.0,
                            stalls.worst_seen.load());
                std::fflush(stdout);
                // The web processes end with their parent's connection.
                _exit(3);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::atomic<long> peak_kb_{0};
    std::thread thread_;
};

Watch* watch = nullptr;
double clicked_at = 0;
bool driving = false;

WebKitWebView* find_view(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget))
        return WEBKIT_WEB_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    WebKitWebView* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
        found = find_view(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

// Resolves once the page shows the flow and the run button can be clicked.
constexpr const char* await_flow = R"js(
await new Promise((resolve) => {
  const look = () => {
    const run = document.getElementById('runBtn');
    if (run && !run.disabled && document.querySelector('#diagramSection .flow-node')) resolve();
    else setTimeout(look, 50);
  };
  look();
});
return performance.now();
)js";

// Clicks the run button and resolves with the page's own measure once the
// result dialog is there.
constexpr const char* click_run = R"js(
const started = performance.now();
document.getElementById('runBtn').click();
await new Promise((resolve) => {
  const seen = () => document.querySelector('.modal-backdrop[data-dialog="result"]');
  if (seen()) { resolve(); return; }
  const watcher = new MutationObserver(() => { if (seen()) { watcher.disconnect(); resolve(); } });
  watcher.observe(document.body, { childList: true });
});
return {
  page_ms: Math.round(performance.now() - started),
  trail_rows: document.querySelectorAll('#trailList > li').length,
  result_rows: document.querySelectorAll('.result-rows dt').length,
  status: document.querySelector('.result-status')?.textContent ?? '',
};
)js";

// The JSON text of a finished call's value, or its error as a JSON string.
std::string call_result(GObject* source, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    std::string answer = "null";
    if (error != nullptr) {
        answer = std::string("\"") + error->message + "\"";
        g_error_free(error);
    } else if (value != nullptr) {
        char* text = jsc_value_to_json(value, 0);
        answer = text != nullptr ? text : "null";
        g_free(text);
        g_object_unref(value);
    }
    return answer;
}

double started_at = 0;
double flow_shown_at = 0;
long shown_rss_kb = 0;

void finished(GObject* source, GAsyncResult* result, gpointer) {
    const double done = now_ms();
    stalls.on = false;
    const std::string answer = call_result(source, result);
    std::printf("to_result_ms=%.0f longest_stall_ms=%.0f peak_hwm_sum_mb=%.0f "
                "peak_hwm_program_mb=%.0f peak_rss_sampled_mb=%.0f flow_shown_ms=%.0f "
                "rss_at_click_mb=%.0f page=%s\n",
                done - clicked_at, stalls.worst, static_cast<double>(family_kb("VmHWM")) / 1024.0,
                static_cast<double>(status_kb(getpid(), "VmHWM")) / 1024.0,
                static_cast<double>(watch->peak_kb()) / 1024.0, flow_shown_at - started_at,
                static_cast<double>(shown_rss_kb) / 1024.0, answer.c_str());
    std::fflush(stdout);
    gtk_main_quit();
}

void shown(GObject* source, GAsyncResult* result, gpointer) {
    (void)call_result(source, result);
    flow_shown_at = now_ms();
    shown_rss_kb = family_kb("VmRSS");
    g_timeout_add(static_cast<guint>(StallMeter::period_ms), &StallMeter::tick, &stalls);
    clicked_at = now_ms();
    stalls.last = clicked_at;
    stalls.on = true;
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(source), click_run, -1, nullptr,
                                                   nullptr, nullptr, nullptr, &finished, nullptr);
}

void drive() {
    if (driving)
        return;
    driving = true;
    WebKitWebView* view = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr && view == nullptr; w = w->next)
        view = find_view(GTK_WIDGET(w->data));
    g_list_free(windows);
    if (view == nullptr) {
        std::printf("gave_up=no-web-view\n");
        std::exit(3);
    }
    webkit_web_view_call_async_javascript_function(view, await_flow, -1, nullptr, nullptr, nullptr,
                                                   nullptr, &shown, nullptr);
}

int run_window(const std::string& flow) {
    started_at = now_ms();
    velk::shell::ShellOptions options;
    options.open_at_start = flow;
    options.after_answer = drive;
    Watch w;
    watch = &w;
    return velk::shell::run_app(std::move(options));
}

// Notes "flow-completed"; everything else goes nowhere.
class CompletionSink final : public velk::app::EventSink {
public:
    void emit(std::string_view name, std::string) override {
        if (name != "flow-completed")
            return;
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

int run_alone(const std::string& flow) {
    Watch w;
    CompletionSink sink;
    velk::app::App app(velk::app::AppEnv::from_process_environment(), sink, std::nullopt);
    using velk::json::JsonValue;
    const double start = now_ms();
    const auto answer = velk::app::dispatch_command(
        app, "run_flow",
        velk::app::CallArgs::json(JsonValue::object(velk::json::JsonObject::from_members(
            std::vector<velk::json::JsonMember>{{"path", JsonValue::string(flow)}}))));
    if (!answer || !*answer) {
        std::printf("gave_up=run_flow-failed %s\n", answer ? answer->error().c_str() : "");
        return 3;
    }
    sink.wait();
    std::printf("to_completed_ms=%.0f peak_hwm_mb=%.0f\n", now_ms() - start,
                static_cast<double>(status_kb(getpid(), "VmHWM")) / 1024.0);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--alone")
        return run_alone(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [--alone] FLOW.velm\n", argv[0]);
        return 2;
    }
    return run_window(argv[1]);
}
