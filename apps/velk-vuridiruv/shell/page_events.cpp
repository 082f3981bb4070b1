#include "page_events.hpp"

#include "velk/base/json/json_writer.hpp"

#include <deque>
#include <mutex>
#include <utility>

namespace velk::shell {

struct PageEvents::State {
    std::mutex mutex;
    std::deque<std::pair<std::string, std::string>> queue;
    bool drain_scheduled = false;
    bool closed = false;
    // Main thread only; cleared by GObject when the view is finalized.
    gpointer view = nullptr;

    void unwatch() {
        if (view != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(view), &view);
        view = nullptr;
    }

    // On the main thread: everything queued so far, in one batch.
    static gboolean drain(gpointer data) {
        auto& self = **static_cast<std::shared_ptr<State>*>(data);
        std::vector<std::pair<std::string, std::string>> batch;
        {
            const std::lock_guard lock(self.mutex);
            self.drain_scheduled = false;
            if (self.view == nullptr || self.closed) {
                // Not attached yet: the events wait for attach().
                if (self.closed)
                    self.queue.clear();
                return G_SOURCE_REMOVE;
            }
            batch.assign(std::make_move_iterator(self.queue.begin()),
                         std::make_move_iterator(self.queue.end()));
            self.queue.clear();
        }
        if (!batch.empty())
            deliver_to_page(WEBKIT_WEB_VIEW(self.view), "events", batch_json(batch));
        return G_SOURCE_REMOVE;
    }

    // Caller holds the mutex.
    void schedule_drain(const std::shared_ptr<State>& self) {
        if (drain_scheduled)
            return;
        drain_scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &State::drain, new std::shared_ptr<State>(self),
                        [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
    }
};

void deliver_to_page(WebKitWebView* view, std::string_view kind, std::string_view text) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    const std::string kind_text(kind);
    const std::string payload(text);
    g_variant_builder_add(&args, "{sv}", "kind", g_variant_new_string(kind_text.c_str()));
    g_variant_builder_add(&args, "{sv}", "text", g_variant_new_string(payload.c_str()));
    static constexpr char body[] = "window.__velkHostDeliver(kind, text);";
    webkit_web_view_call_async_javascript_function(
        view, body, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            // A page without the bridge (still loading, or not ours) misses the events.
            if (error != nullptr)
                g_error_free(error);
            if (value != nullptr)
                g_object_unref(value);
        },
        nullptr);
}

std::string file_drop_json(const std::vector<std::string>& paths) {
    json::JsonWriter w;
    w.begin_object();
    w.key("paths");
    w.begin_array();
    for (const std::string& path : paths)
        w.string(path);
    w.end_array();
    w.end_object();
    return w.take();
}

PageEvents::PageEvents() : state_(std::make_shared<State>()) {}

PageEvents::~PageEvents() {
    close();
}

void PageEvents::emit(std::string_view name, std::string payload_json) {
    const std::lock_guard lock(state_->mutex);
    if (state_->closed)
        return;
    state_->queue.emplace_back(std::string(name), std::move(payload_json));
    state_->schedule_drain(state_);
}

void PageEvents::attach(WebKitWebView* view) {
    const std::lock_guard lock(state_->mutex);
    state_->unwatch();
    state_->view = view;
    g_object_add_weak_pointer(G_OBJECT(view), &state_->view);
    if (!state_->queue.empty())
        state_->schedule_drain(state_);
}

void PageEvents::close() {
    const std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->queue.clear();
    state_->unwatch();
}

std::string PageEvents::batch_json(const std::vector<std::pair<std::string, std::string>>& events) {
    json::JsonWriter w;
    w.begin_array();
    for (const auto& [name, payload] : events) {
        w.begin_array();
        w.string(name);
        w.string(payload);
        w.end_array();
    }
    w.end_array();
    return w.take();
}

} // namespace velk::shell
