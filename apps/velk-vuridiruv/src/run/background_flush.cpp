// A file flushed to the disk while it is written.

#include "run/background_flush.hpp"

#include <system_error>

namespace velk::app {
namespace {

// Flushing costs a round trip to the disk however little is new; a step of
// a mebibyte keeps those few while leaving the last flush only that much.
constexpr std::uint64_t flush_step_bytes = std::uint64_t{1} << 20;

} // namespace

BackgroundFlush::BackgroundFlush(const StagedReplace& file) : file_(file) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread: the commit flushes everything.
    }
}

BackgroundFlush::~BackgroundFlush() {
    stop();
}

void BackgroundFlush::written(std::uint64_t bytes) {
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        const bool below = unflushed_ < flush_step_bytes;
        unflushed_ += bytes;
        wake = below && unflushed_ >= flush_step_bytes;
    }
    if (wake)
        changed_.notify_one();
}

void BackgroundFlush::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void BackgroundFlush::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || unflushed_ >= flush_step_bytes; });
        if (stopping_)
            return;
        unflushed_ = 0;
        lock.unlock();
        // A failed flush is no loss: the commit flushes again and reports.
        (void)file_.flush();
        lock.lock();
    }
}

} // namespace velk::app
