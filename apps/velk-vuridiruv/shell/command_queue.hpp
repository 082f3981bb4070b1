#pragma once

// The page's commands, run one at a time in the order the page called them,
// most of them on a worker thread: opening, saving or listing flows and runs
// can take seconds on a large file, and the window must go on painting and
// answering its menu meanwhile. Each answer comes back on the main thread.
//
// The order is kept because the page relies on it: "open_flow" enables the
// document menu items, and a "set_doc_menu_enabled" false sent after it (the
// flow closed while it loaded) must come later. So a command waits for every
// command called before it, wherever that one runs.
//
// Kept on the main thread, in their turn: the menu item states
// ("set_doc_menu_enabled", "set_close_flow_enabled") and the writers of the
// configuration ("save_config", "set_lang"), which load, change and store
// the file that the window's geometry saver also loads, changes and stores
// on the main thread; there no store can come between another's load and
// store.

#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace velk::shell {

// Whether the command `name` runs on the main thread (see above).
[[nodiscard]] bool runs_on_main_thread(std::string_view name) noexcept;

class CommandQueue {
public:
    // The answer of dispatch_command: none for an unknown command.
    using Done = std::function<void(std::optional<app::CommandAnswer> answer)>;

    // Runs the commands of `app`, which must outlive the queue.
    explicit CommandQueue(app::App& app);
    // Waits for the command in flight to end; its answer and those of the
    // commands still waiting are dropped (their Done is not called).
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Runs `name` with `args` after every command pushed before it; `done`
    // runs once on the main thread with the answer, never within this call
    // when an earlier command is still going. Main thread only.
    void push(std::string name, app::CallArgs args, Done done);

private:
    struct Call {
        std::string name;
        app::CallArgs args;
        Done done;
    };

    // Runs waiting calls on the main thread until one is handed to the worker
    // or none is left.
    void run_waiting();
    static gboolean on_worker_done(gpointer self);

    app::App& app_;
    std::deque<Call> waiting_;
    // The call on the worker; its Done waits here for the answer.
    std::optional<Done> in_flight_;
    std::thread worker_;

    // Handed from the worker to the main thread.
    std::mutex finished_mutex_;
    std::optional<app::CommandAnswer> finished_answer_;
    guint finished_source_ = 0;
};

} // namespace velk::shell
