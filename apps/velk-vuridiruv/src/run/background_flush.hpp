#pragma once

// Flushes a file that is still being written to the disk on a thread of its
// own, a step each time enough new bytes went in: the disk then works while
// the file is made, and the flush that completes its atomic replace finds
// little left. Without it that last flush waits for the whole file, on the
// thread that wants to finish.

#include "velk/base/os/atomic_file.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace velk::app {

class BackgroundFlush {
public:
    // Starts the thread for `file`, which must stay in place until stop().
    // Without a thread nothing is flushed early; the commit still flushes
    // everything.
    explicit BackgroundFlush(const StagedReplace& file);
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;
    ~BackgroundFlush();

    // `bytes` more were written to the file.
    void written(std::uint64_t bytes);

    // Waits for a flush under way and ends the thread; the file is not
    // touched afterwards. Called by the destructor too.
    void stop();

private:
    void run();

    const StagedReplace& file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t unflushed_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace velk::app
