#include "page_events.hpp"

#include "velk/base/json/json_writer.hpp"

#include <cstdint>
#include <mutex>
#include <utility>

namespace velk::shell {

struct PageEvents::State {
    std::mutex mutex;
    app::PendingEvents queue;
    bool drain_scheduled = false;
    // A batch is on its way to the page; the next waits for its return.
    bool in_flight = false;
    // Counts the batches sent, so that the return of a batch sent to an
    // earlier view does not count for the current one.
    std::uint64_t sent = 0;
    bool closed = false;
    // Main thread only; cleared by GObject when the view is finalized.
    gpointer view = nullptr;

    void unwatch() {
        if (view != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(view), &view);
        view = nullptr;
    }

    // On the main thread: everything queued so far, in one batch, unless a
    // batch is still on its way.
    static gboolean drain(gpointer data) {
        const std::shared_ptr<State>& self = *static_cast<std::shared_ptr<State>*>(data);
        std::vector<app::PendingEvents::Event> batch;
        std::uint64_t number = 0;
        {
            const std::lock_guard lock(self->mutex);
            self->drain_scheduled = false;
            if (self->closed) {
                self->queue.clear();
                return G_SOURCE_REMOVE;
            }
            // Not attached yet: the events wait for attach(). A batch on its
            // way: they wait for its return.
            if (self->view == nullptr || self->in_flight || self->queue.empty())
                return G_SOURCE_REMOVE;
            batch = self->queue.take();
            self->in_flight = true;
            number = ++self->sent;
        }
        deliver_to_page(WEBKIT_WEB_VIEW(self->view), "events", batch_json(batch),
                        [self, number] { self->returned(self, number); });
        return G_SOURCE_REMOVE;
    }

    // The page took the batch `number` (or could not): the next may go.
    void returned(const std::shared_ptr<State>& self, std::uint64_t number) {
        const std::lock_guard lock(mutex);
        if (number != sent)
            return;
        in_flight = false;
        if (!queue.empty())
            schedule_drain(self);
    }

    // Caller holds the mutex.
    void schedule_drain(const std::shared_ptr<State>& self) {
        if (drain_scheduled || in_flight)
            return;
        drain_scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &State::drain, new std::shared_ptr<State>(self),
                        [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
    }
};

void deliver_to_page(WebKitWebView* view, std::string_view kind, std::string_view text) {
    deliver_to_page(view, kind, text, {});
}

void deliver_to_page(WebKitWebView* view, std::string_view kind, std::string_view text,
                     std::function<void()> done) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    const std::string kind_text(kind);
    const std::string payload(text);
    g_variant_builder_add(&args, "{sv}", "kind", g_variant_new_string(kind_text.c_str()));
    g_variant_builder_add(&args, "{sv}", "text", g_variant_new_string(payload.c_str()));
    static constexpr char body[] = "window.__velkHostDeliver(kind, text);";
    webkit_web_view_call_async_javascript_function(
        view, body, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::function<void()>> done(
                static_cast<std::function<void()>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            // A page without the bridge (still loading, or not ours) misses the events.
            if (error != nullptr)
                g_error_free(error);
            if (value != nullptr)
                g_object_unref(value);
            if (done && *done)
                (*done)();
        },
        new std::function<void()>(std::move(done)));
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
    emit_with_context(name, std::move(payload_json), app::PendingEvents::whole);
}

void PageEvents::emit_with_context(std::string_view name, std::string payload_json,
                                   std::size_t context_at) {
    const std::lock_guard lock(state_->mutex);
    if (state_->closed)
        return;
    state_->queue.push(name, std::move(payload_json), context_at);
    state_->schedule_drain(state_);
}

void PageEvents::attach(WebKitWebView* view) {
    const std::lock_guard lock(state_->mutex);
    state_->unwatch();
    state_->view = view;
    g_object_add_weak_pointer(G_OBJECT(view), &state_->view);
    // A batch on its way to an earlier view holds nothing up here.
    state_->in_flight = false;
    ++state_->sent;
    if (!state_->queue.empty())
        state_->schedule_drain(state_);
}

void PageEvents::close() {
    const std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->queue.clear();
    state_->unwatch();
}

std::string PageEvents::batch_json(const std::vector<app::PendingEvents::Event>& events) {
    json::JsonWriter w;
    w.begin_array();
    for (const app::PendingEvents::Event& event : events) {
        w.begin_array();
        w.string(event.name);
        w.string(event.payload);
        w.end_array();
    }
    w.end_array();
    return w.take();
}

} // namespace velk::shell
