// Time stamps as seconds and their texts.

#include "run/timestamp_text.hpp"

#include <time.h>

#include <chrono>
#include <ctime>

namespace velk::app {

std::int64_t current_second() noexcept {
    // The coarse clock, the time of the last timer tick, is a few
    // milliseconds behind at most: the same second but at a boundary, and
    // read four times faster than the fine one, twice for every element a
    // run executes. Every stamp of a run comes from it, so they keep their
    // order.
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0)
        return now.tv_sec;
    const auto fine = std::chrono::system_clock::now();
    return std::chrono::floor<std::chrono::seconds>(fine.time_since_epoch()).count();
}

std::string_view TimestampText::of(std::int64_t second) noexcept {
    if (second != second_) {
        const auto as_time_t = static_cast<std::time_t>(second);
        std::tm parts{};
        ::gmtime_r(&as_time_t, &parts);
        length_ = std::strftime(text_.data(), text_.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
        second_ = second;
    }
    return {text_.data(), length_};
}

} // namespace velk::app
