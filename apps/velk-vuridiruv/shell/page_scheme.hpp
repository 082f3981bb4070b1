#pragma once

// The page's own origin, "velk://app/": every file of the page comes from a
// GResource bundle compiled into the program, with its MIME type and a
// Content-Security-Policy that lets the page load only from that origin (no
// inline or foreign script, no frames but of its own files, no plugins, no
// foreign connections).

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace velk::shell {

// Sent with every page file.
inline constexpr std::string_view page_content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; media-src 'self'; "
    "worker-src 'self'; object-src 'none'; frame-src 'self'; frame-ancestors 'self'; "
    "base-uri 'none'; form-action 'none'";

// The Content-Type for a file name, by its extension in any letter case;
// "application/octet-stream" for an unknown one.
[[nodiscard]] std::string_view page_mime_type(std::string_view name) noexcept;

// The resource path that serves `uri_path` (the path of a "velk://app/"
// address, percent-encoded as it came) below `root`: "/" and paths ending in
// "/" add "index.html". None for a path that does not start with "/", that
// does not decode to UTF-8 without NUL, or that holds an empty, "." or ".."
// segment.
[[nodiscard]] std::optional<std::string> page_resource_path(std::string_view root,
                                                            std::string_view uri_path);

// Registers the "velk" scheme on `context` (once per context), served from
// the resources below `root` (e.g. "/velk/page"), and marks it secure and
// CORS-enabled so that module scripts load from it. A request for another
// host or a missing file fails with G_IO_ERROR_NOT_FOUND ("Not found:
// {address}"); the page sees a failed load.
void register_page_scheme(WebKitWebContext* context, std::string root);

} // namespace velk::shell
