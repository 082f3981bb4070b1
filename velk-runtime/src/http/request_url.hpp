#pragma once

// Request URLs: how the connectors form them from a base address, and the
// check every one passes before libcurl sees it (it must parse, and its scheme
// must be http or https).

#include <expected>
#include <string>
#include <string_view>

namespace velk::detail::http {

// `base` without its trailing "/" (all of them) followed by `path`.
[[nodiscard]] std::string endpoint_url(std::string_view base, std::string_view path);

// Nothing when `url` is an http or https URL; otherwise the description of
// the refusal: "invalid URL: {}" (libcurl's reason) or
// "unsupported URL scheme '{}'" (the scheme as written).
[[nodiscard]] std::expected<void, std::string> check_request_url(std::string_view url);

// What messages and call records show instead of a URL that libcurl cannot
// parse but that holds an "@", since a password could stand anywhere in it.
inline constexpr std::string_view unparsable_url_text = "<ungültige URL>";

// The URL as messages and call records show it, never with its password:
//   - without a password (as libcurl's URL parser reads it) it stays as
//     written;
//   - with one, in any form libcurl accepts ("http://u:pw@h", "http:/u:pw@h",
//     "HTTP://u:pw@h/p?q", an empty password...), it is rebuilt by libcurl
//     with the password replaced by "***" (the scheme in lower case, an empty
//     path as "/");
//   - a URL with an "@" that libcurl cannot parse is shown as
//     unparsable_url_text; one without an "@" holds no password and stays as
//     written.
[[nodiscard]] std::string display_url(std::string_view url);

} // namespace velk::detail::http
