/*
 * Judges each navigation from the request alone and keeps no state. judge_navigation() asks
 * is_page_uri() first; the click and the scheme, cut out by scheme_of(), count only for addresses
 * outside the page's origin. Whatever neither step accepts is refused.
 */
#include "navigation_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace velk::shell {
namespace {

bool iequals(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The scheme of `uri` (without ':'); empty when it has none.
std::string_view scheme_of(std::string_view uri) noexcept {
    const std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    const std::string_view scheme = uri.substr(0, colon);
    const bool valid = std::ranges::all_of(scheme, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    // The colon test above guarantees that scheme[0] exists. "tel:123" gives "tel"; "1a:b" and
    // "/x:y" give an empty view, which matches no external scheme.
    return valid && std::isalpha(static_cast<unsigned char>(scheme[0])) ? scheme
                                                                        : std::string_view{};
}

bool is_external_scheme(std::string_view scheme) noexcept {
    static constexpr std::array<std::string_view, 4> schemes{"http", "https", "mailto", "tel"};
    return std::ranges::any_of(schemes, [&](std::string_view s) { return iequals(s, scheme); });
}

} // namespace

bool is_page_uri(std::string_view uri) noexcept {
    // "velk://app" must be followed by the path, not by more host ("velk://apple").
    if (uri.size() < page_origin.size() || !iequals(uri.substr(0, page_origin.size()), page_origin))
        return false;
    return uri.size() == page_origin.size() || uri[page_origin.size()] == '/';
}

NavigationVerdict judge_navigation(const NavigationRequest& request) noexcept {
    if (is_page_uri(request.uri))
        return request.new_window ? NavigationVerdict::Refuse : NavigationVerdict::Allow;
    // A plain primary click on an https link is therefore refused; the same click with Ctrl held
    // opens it externally.
    const bool meant_for_new_window = request.new_window || request.ctrl || request.shift;
    if (request.link_clicked && request.mouse_button == 1 && !request.alt && meant_for_new_window &&
        is_external_scheme(scheme_of(request.uri)))
        return NavigationVerdict::OpenExternally;
    return NavigationVerdict::Refuse;
}

} // namespace velk::shell
