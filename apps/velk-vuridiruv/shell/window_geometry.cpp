/*
 * Turns window events and physical sizes into what is saved: a throttle limits how often moves and
 * resizes are admitted, and the conversion divides by the scale and fits the result to the saved
 * integer types.
 */
#include "window_geometry.hpp"

#include <cmath>
#include <limits>

namespace velk::shell {
namespace {

template <typename Int>
Int truncate_clamped(double value) noexcept {
    // Casting NaN or an out-of-range double to an integer is undefined, so both are settled before
    // the cast.
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(value);
    if (truncated <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (truncated >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(truncated);
}

} // namespace

std::uint64_t unix_time_ms(std::chrono::system_clock::time_point now) noexcept {
    using namespace std::chrono;
    const auto since_epoch = now.time_since_epoch();
    if (since_epoch < system_clock::duration::zero())
        return 0;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(since_epoch).count());
}

bool GeometryThrottle::admit(WindowEvent event, std::uint64_t now_ms) noexcept {
    switch (event) {
    case WindowEvent::CloseRequested:
        return true;
    case WindowEvent::Resized:
    case WindowEvent::Moved: {
        // A clock that went back counts as no time passed. Refused events leave the last save time
        // alone, so a steady drag still gets saved once per interval.
        const std::uint64_t elapsed = now_ms >= last_save_ms_ ? now_ms - last_save_ms_ : 0;
        if (elapsed < geometry_save_interval_ms)
            return false;
        last_save_ms_ = now_ms;
        return true;
    }
    case WindowEvent::Other:
        break;
    }
    return false;
}

app::WindowConfig logical_geometry(app::WindowConfig saved, const PhysicalGeometry& physical,
                                   double scale) noexcept {
    // At scale 1.25, a width of 1501 gives 1200.8, saved as 1200.
    saved.width = truncate_clamped<std::uint32_t>(physical.width / scale);
    saved.height = truncate_clamped<std::uint32_t>(physical.height / scale);
    saved.x = truncate_clamped<std::int32_t>(physical.x / scale);
    saved.y = truncate_clamped<std::int32_t>(physical.y / scale);
    return saved;
}

} // namespace velk::shell
