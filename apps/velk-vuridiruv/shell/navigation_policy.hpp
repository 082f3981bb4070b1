#pragma once

// Which navigations the web view may make. It only ever shows our own page:
// the page's origin loads in place; a link meant for a new window (target
// "_blank", or clicked with Ctrl or Shift) on http, https, mailto or tel goes
// to the desktop's default handler when the primary button clicked it without
// Alt; everything else is refused.

#include <cstdint>
#include <string_view>

namespace velk::shell {

// The scheme and host of the page's own origin and the address of its start.
inline constexpr std::string_view page_scheme = "velk";
inline constexpr std::string_view page_origin = "velk://app";
inline constexpr std::string_view page_start_uri = "velk://app/index.html";

enum class NavigationVerdict : std::uint8_t {
    Allow,          // load in the web view
    OpenExternally, // hand the address to the desktop's default handler
    Refuse,         // drop silently
};

struct NavigationRequest {
    std::string_view uri;
    bool new_window = false;   // a new window was asked for (target "_blank", window.open)
    bool link_clicked = false; // the user clicked a link
    unsigned mouse_button = 0; // 1 is the primary button; 0 when no button was involved
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

// True for an address on the page's own origin ("velk://app/..." with any
// letter case in scheme and host).
[[nodiscard]] bool is_page_uri(std::string_view uri) noexcept;

// The verdict for `request` by the rules at the top of this file. Never fails.
[[nodiscard]] NavigationVerdict judge_navigation(const NavigationRequest& request) noexcept;

} // namespace velk::shell
