#pragma once

// The main window's remembered geometry as plain arithmetic: when a resize or
// move may be saved (at most once per 400 ms of wall clock; a close request
// always), and how the window's physical pixels become the logical pixels of
// WindowConfig. No GTK here, so the rules can be checked without a display.

#include "velk/app/config.hpp"

#include <chrono>
#include <cstdint>

namespace velk::shell {

// The least time between two saves caused by resizing or moving.
inline constexpr std::uint64_t geometry_save_interval_ms = 400;

// Milliseconds since 1970-01-01 00:00:00 UTC of `now`: whole seconds times
// 1000 plus the sub-second part in whole milliseconds; 0 for a time before
// 1970. Never fails.
[[nodiscard]] std::uint64_t unix_time_ms(std::chrono::system_clock::time_point now) noexcept;

enum class WindowEvent : std::uint8_t {
    Resized,
    Moved,
    CloseRequested,
    Other, // focus, scale change, drops, destruction: never saved
};

// The geometry throttle: one timestamp of the last throttled save (0 at start).
class GeometryThrottle {
public:
    // Whether `event`, seen at `now_ms`, saves the geometry. Resized and
    // Moved save when at least 400 ms passed since the last throttled save (a
    // clock set back counts as no time passed) and then remember `now_ms`;
    // CloseRequested always saves and leaves the timestamp alone; Other never
    // saves.
    [[nodiscard]] bool admit(WindowEvent event, std::uint64_t now_ms) noexcept;

    [[nodiscard]] std::uint64_t last_save_ms() const noexcept { return last_save_ms_; }

private:
    std::uint64_t last_save_ms_ = 0;
};

// What the window reports, in physical pixels: inner size and outer position.
struct PhysicalGeometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// `saved` with width, height, x and y replaced by `physical` divided by
// `scale`, each quotient truncated toward zero and clamped to its member's
// range (a quotient that is not a number gives 0); x and y become present.
[[nodiscard]] app::WindowConfig
logical_geometry(app::WindowConfig saved, const PhysicalGeometry& physical, double scale) noexcept;

} // namespace velk::shell
