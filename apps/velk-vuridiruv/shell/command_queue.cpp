/*
 * Runs commands in the order pushed, with at most one on a worker thread. Both push and
 * on_worker_done call run_waiting, which answers main-thread commands directly and stops once it
 * has given one to the worker; a set in_flight_ holds the rest back. The worker stores its answer
 * and adds an idle source, through which on_worker_done delivers the answer on the main thread.
 */
#include "command_queue.hpp"

#include <array>
#include <utility>

namespace velk::shell {

bool runs_on_main_thread(std::string_view name) noexcept {
    constexpr std::array<std::string_view, 4> main_thread_commands{
        "set_doc_menu_enabled", "set_close_flow_enabled", "save_config", "set_lang"};
    for (const std::string_view command : main_thread_commands) {
        if (name == command)
            return true;
    }
    // An unknown name is answered at once, in its turn, without a thread.
    return app::find_command(name) == nullptr;
}

CommandQueue::CommandQueue(app::App& app) : app_(app) {}

CommandQueue::~CommandQueue() {
    // Joining comes first because the worker may still be about to set finished_source_. Removing
    // that source keeps on_worker_done from running on a destroyed queue.
    if (worker_.joinable())
        worker_.join();
    // The worker has ended: nothing adds a source any more.
    if (finished_source_ != 0)
        g_source_remove(finished_source_);
}

void CommandQueue::push(std::string name, app::CallArgs args, Done done) {
    waiting_.push_back(Call{std::move(name), std::move(args), std::move(done)});
    if (!in_flight_)
        run_waiting();
}

void CommandQueue::run_waiting() {
    while (!in_flight_ && !waiting_.empty()) {
        Call call = std::move(waiting_.front());
        waiting_.pop_front();
        if (runs_on_main_thread(call.name)) {
            call.done(app::dispatch_command(app_, call.name, call.args));
            continue;
        }
        in_flight_ = std::move(call.done);
        worker_ = std::thread([this, name = std::move(call.name), args = std::move(call.args)] {
            auto answer = app::dispatch_command(app_, name, args);
            const std::lock_guard lock(finished_mutex_);
            finished_answer_ =
                std::move(answer).value_or(std::unexpected(app::command_not_found_text(name)));
            finished_source_ =
                g_idle_add_full(G_PRIORITY_DEFAULT, &CommandQueue::on_worker_done, this, nullptr);
        });
    }
}

gboolean CommandQueue::on_worker_done(gpointer data) {
    auto& self = *static_cast<CommandQueue*>(data);
    // Also frees worker_ for the next command: assigning to a std::thread that is still joinable
    // would terminate the program.
    self.worker_.join();
    app::CommandAnswer answer;
    {
        const std::lock_guard lock(self.finished_mutex_);
        answer = std::move(*self.finished_answer_);
        self.finished_answer_.reset();
        self.finished_source_ = 0;
    }
    Done done = std::move(*self.in_flight_);
    // Cleared before `done` runs, so that a push from inside it can start the next command.
    self.in_flight_.reset();
    done(std::move(answer));
    self.run_waiting();
    return G_SOURCE_REMOVE;
}

} // namespace velk::shell
