#pragma once

// When the page is loaded again after its web process ended. A crash now and
// then is answered at once; a web process that cannot start at all (a broken
// graphics stack, no memory) would otherwise be restarted in a tight loop,
// so restarts that follow each other closely wait longer each time. No GTK
// here, so the rule can be checked without a display.

#include <cstdint>

namespace velk::shell {

class PageRestartPacing {
public:
    // A restart this long after the previous one counts as a fresh crash.
    static constexpr std::uint64_t calm_ms = 10'000;
    static constexpr std::uint64_t first_wait_ms = 1'000;
    static constexpr std::uint64_t longest_wait_ms = 30'000;

    // How long to wait, from `now_ms` (a monotonic clock), before loading the
    // page again. The first restart, and one that comes at least `calm_ms`
    // after the previous restart took place, waits 0; a closer one waits
    // `first_wait_ms`, and each further close one twice the previous wait, at
    // most `longest_wait_ms`. A clock that went back counts as no time passed.
    // Never fails.
    [[nodiscard]] std::uint64_t next_wait_ms(std::uint64_t now_ms) noexcept;

private:
    bool restarted_ = false;
    std::uint64_t last_restart_ms_ = 0; // when the last restart took place
    std::uint64_t last_wait_ms_ = 0;
};

} // namespace velk::shell
