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

// The URL as messages and call records show it: a password in the authority
// ("scheme://user:password@host") is replaced by "***"; everything else stays
// as written.
[[nodiscard]] std::string display_url(std::string_view url);

} // namespace velk::detail::http
