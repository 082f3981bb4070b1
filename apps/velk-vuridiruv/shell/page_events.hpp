#pragma once

// PageEvents: the window's EventSink. Events may be emitted from any thread;
// they are queued in emission order and handed to the page on the main
// thread, in batches, by calling the bridge's delivery function with the
// events as data (a JSON text argument, never spliced into script source).
// One batch is on its way at a time: the next goes once the page's delivery
// function has returned, so events that come meanwhile wait, and a waiting
// "step-done" lets its context go when a newer one comes (PendingEvents):
// however fast a run goes, the queue holds at most one waiting context and
// a hand-off takes at most one. Events emitted before the page is attached
// wait in the queue; events after the window is gone are dropped.

#include "velk/app/events.hpp"
#include "velk/app/pending_events.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velk::shell {

// Calls the page's delivery function with `kind` ("events" or "drop") and
// `text` (JSON). Main thread only. Failures (no page, a page without the
// bridge) are dropped.
void deliver_to_page(WebKitWebView* view, std::string_view kind, std::string_view text);

// The same, calling `done` on the main thread once the page's delivery
// function returned, or the call failed (no page, a page without the bridge,
// a page that went away).
void deliver_to_page(WebKitWebView* view, std::string_view kind, std::string_view text,
                     std::function<void()> done);

// The JSON text of a file drop as the bridge delivers it: {"paths":[...]}.
[[nodiscard]] std::string file_drop_json(const std::vector<std::string>& paths);

class PageEvents final : public app::EventSink {
public:
    PageEvents();
    ~PageEvents() override;
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;

    // Queues the event; safe from any thread. Never fails, never blocks on
    // the page.
    void emit(std::string_view name, std::string payload_json) override;
    // The same for an event whose context may be left out while a newer one
    // waits (PendingEvents).
    void emit_with_context(std::string_view name, std::string payload_json,
                           std::size_t context_at) override;

    // Main thread: from now on events go to `view` (held weakly: events for a
    // destroyed view are dropped). Events already queued follow.
    void attach(WebKitWebView* view);

    // Main thread: the window is gone; queued and later events are dropped.
    void close();

    // The batch text for `events` (name, payload JSON): [["name","payload"],...].
    [[nodiscard]] static std::string
    batch_json(const std::vector<app::PendingEvents::Event>& events);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velk::shell
