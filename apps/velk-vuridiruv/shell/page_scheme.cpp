/*
 * Answers the page's requests from the resources compiled into the program. Registration gives
 * WebKit a heap copy of the root, which comes back with each request; the request's path is then
 * decoded and checked, looked up below that root, and answered with a typed response carrying the
 * security headers. A foreign address, a refused path and a missing resource all end in the same
 * not-found error, so the page cannot tell them apart.
 */
#include "page_scheme.hpp"

#include "glib_ptr.hpp"
#include "navigation_policy.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace velk::shell {
namespace {

// Only `text` is lowered, so `suffix` must already be in lower case: "A.PNG" matches ".png", but
// nothing would match ".PNG".
bool iends_with(std::string_view text, std::string_view suffix) noexcept {
    return text.size() >= suffix.size() &&
           std::ranges::equal(text.substr(text.size() - suffix.size()), suffix, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

void fail_not_found(WebKitURISchemeRequest* request) {
    const std::string text =
        std::string("Not found: ") + webkit_uri_scheme_request_get_uri(request);
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    // Finishing the request does not take over the error, so it is freed here.
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto& root = *static_cast<const std::string*>(user_data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (uri == nullptr || path == nullptr || !is_page_uri(uri))
        return fail_not_found(request);
    const auto resource = page_resource_path(root, path);
    if (!resource)
        return fail_not_found(request);
    GBytes* bytes =
        g_resources_lookup_data(resource->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr)
        return fail_not_found(request);

    // The size is read while our reference is still held. The stream takes its own reference to
    // the bytes, so ours can go before WebKit has read anything.
    const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
    auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = GObjectRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), size));
    // WebKit takes the charset only from an HTML response's MIME type; any
    // other type must be bare ("text/css; charset=utf-8" fails the stylesheet
    // check) and its text inherits the document's UTF-8.
    const std::string content_type(page_mime_type(*resource));
    // Cuts at the first ";": "text/css; charset=utf-8" becomes "text/css". A type without one,
    // such as "image/png", stays whole, because find() then gives npos.
    const std::string mime = content_type.starts_with("text/html")
                                 ? content_type
                                 : content_type.substr(0, content_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    const std::string csp(page_content_security_policy);
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    // The header keeps the full type with its charset, even where the MIME type set above was cut.
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes over the headers.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

std::string_view page_mime_type(std::string_view name) noexcept {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> table{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/markdown; charset=utf-8"},
    }};
    for (const auto& [extension, mime] : table) {
        if (iends_with(name, extension))
            return mime;
    }
    // The views point at string literals, so the result stays valid after the call.
    return "application/octet-stream";
}

std::optional<std::string> page_resource_path(std::string_view root, std::string_view uri_path) {
    if (uri_path.empty() || uri_path.front() != '/')
        return std::nullopt;
    // g_uri_unescape_string needs a terminated string, which a view does not promise.
    const std::string encoded(uri_path);
    // Refuses "%00" and "%2F" inside a segment along with malformed escapes.
    GCharPtr decoded(g_uri_unescape_string(encoded.c_str(), "/"));
    if (!decoded || !g_utf8_validate(decoded.get(), -1, nullptr))
        return std::nullopt;
    // Everything below works on the decoded text, so "%2e%2e" is refused just like "..".
    std::string path = decoded.get();
    if (path.ends_with('/'))
        path += "index.html";

    // The first character is known to be "/", so dropping it cannot run past the end. With root
    // "/velk/page", "/a/" becomes "/a/index.html", passes as "a" and "index.html", and gives
    // "/velk/page/a/index.html"; "/a//" is refused for its empty segment.
    std::string_view rest = std::string_view(path).substr(1);
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..")
            return std::nullopt;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return std::string(root) + path;
}

void register_page_scheme(WebKitWebContext* context, std::string root) {
    const std::string scheme(page_scheme);
    // The context owns the root string from here on and frees it through the callback, so it
    // outlives this call for later requests.
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), serve, new std::string(std::move(root)),
        [](gpointer data) { delete static_cast<std::string*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace velk::shell
