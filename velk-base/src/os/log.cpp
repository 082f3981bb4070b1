#include "velk/base/os/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace velk {

namespace {

// The receiver sits behind a shared pointer so that a logging thread can hold
// its own reference while it calls it, and replacing it never waits for a call
// in progress.
struct ReceiverSlot {
    std::mutex mutex;
    std::shared_ptr<const LogReceiver> receiver;
    std::atomic<bool> installed{false};
};

ReceiverSlot& slot() {
    static ReceiverSlot instance;
    return instance;
}

} // namespace

std::string_view log_level_name(LogLevel level) noexcept {
    switch (level) {
    case LogLevel::Error:
        return "error";
    case LogLevel::Warn:
        return "warn";
    case LogLevel::Info:
        return "info";
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Trace:
        return "trace";
    }
    return "unknown";
}

LogReceiver set_log_receiver(LogReceiver receiver) {
    std::shared_ptr<const LogReceiver> next;
    if (receiver) {
        next = std::make_shared<const LogReceiver>(std::move(receiver));
    }
    ReceiverSlot& s = slot();
    std::shared_ptr<const LogReceiver> previous;
    {
        const std::lock_guard lock(s.mutex);
        previous = std::exchange(s.receiver, std::move(next));
        s.installed.store(s.receiver != nullptr, std::memory_order_release);
    }
    return previous ? *previous : LogReceiver{};
}

bool log_receiver_installed() noexcept {
    return slot().installed.load(std::memory_order_acquire);
}

void log(LogLevel level, std::string_view target, std::string message) noexcept {
    ReceiverSlot& s = slot();
    if (!s.installed.load(std::memory_order_acquire)) {
        return;
    }
    std::shared_ptr<const LogReceiver> receiver;
    {
        const std::lock_guard lock(s.mutex);
        receiver = s.receiver;
    }
    if (!receiver) {
        return;
    }
    try {
        (*receiver)(LogRecord{level, std::string(target), std::move(message)});
    } catch (...) {
        // A faulty receiver must not break the code that logs.
    }
}

} // namespace velk
