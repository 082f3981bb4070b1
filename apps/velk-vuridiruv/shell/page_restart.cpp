/*
 * Stretches the wait between closely spaced restarts, judging closeness by the previous restart's
 * time.
 */
#include "page_restart.hpp"

#include <algorithm>

namespace velk::shell {

std::uint64_t PageRestartPacing::next_wait_ms(std::uint64_t now_ms) noexcept {
    const std::uint64_t since = now_ms > last_restart_ms_ ? now_ms - last_restart_ms_ : 0;
    std::uint64_t wait = 0;
    if (restarted_ && since < calm_ms)
        wait = last_wait_ms_ == 0 ? first_wait_ms : std::min(last_wait_ms_ * 2, longest_wait_ms);
    restarted_ = true;
    last_wait_ms_ = wait;
    // Counted from the wait's end: asked at 5000 with wait 1000, it stores 6000.
    last_restart_ms_ = std::max(now_ms, last_restart_ms_) + wait;
    return wait;
}

} // namespace velk::shell
