// Time stamps as seconds and their texts.

#include "run/timestamp_text.hpp"

#include <chrono>
#include <ctime>

namespace velk::app {

std::int64_t current_second() noexcept {
    const auto now = std::chrono::system_clock::now();
    return std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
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
