#pragma once

// Time stamps of runs taken as whole seconds and written as text only where
// a record or event needs it: an element's start and end are noted on the
// run thread as numbers, and the thread that writes their texts formats
// each second once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace velk::app {

// The seconds since the epoch now.
[[nodiscard]] std::int64_t current_second() noexcept;

// The text of one second after another as "%Y-%m-%dT%H:%M:%SZ" (UTC), e.g.
// 2024-05-01T08:30:00Z; a second like the last one is not formatted again.
class TimestampText {
public:
    // Valid until the next call.
    [[nodiscard]] std::string_view of(std::int64_t second) noexcept;

private:
    std::int64_t second_ = std::numeric_limits<std::int64_t>::min();
    std::array<char, 64> text_{};
    std::size_t length_ = 0;
};

} // namespace velk::app
