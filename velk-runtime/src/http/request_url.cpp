#include "http/request_url.hpp"

#include "http/curl_handles.hpp"
#include "velk/base/text/ascii.hpp"

#include <fmt/format.h>

namespace velk::detail::http {

std::string endpoint_url(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    std::string url(base);
    url.append(path);
    return url;
}

std::string display_url(std::string_view url) {
    // Without "@" there is no user information, so no password; the URL is
    // shown exactly as the flow wrote it.
    if (url.find('@') == std::string_view::npos)
        return std::string(url);
    // Parsed as the request parses it, so that every form libcurl takes a
    // password from ("http:/user:pw@host", upper-case schemes, a ":" inside
    // the password...) is found; a URL it cannot parse may hold one anywhere.
    const CurlUrl parsed(curl_url());
    if (!parsed || url.find('\0') != std::string_view::npos)
        return std::string(unparsable_url_text);
    const std::string text(url);
    if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK)
        return std::string(unparsable_url_text);
    char* raw_password = nullptr;
    const CURLUcode has_password = curl_url_get(parsed.get(), CURLUPART_PASSWORD, &raw_password, 0);
    const CurlText password(raw_password);
    if (has_password == CURLUE_NO_PASSWORD)
        return text;
    char* raw_shown = nullptr;
    if (has_password != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_PASSWORD, "***", 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_URL, &raw_shown, 0) != CURLUE_OK)
        return std::string(unparsable_url_text);
    const CurlText shown(raw_shown);
    return std::string(shown.get());
}

std::expected<void, std::string> check_request_url(std::string_view url) {
    if (url.empty())
        return std::unexpected(std::string("invalid URL: empty"));
    if (url.find('\0') != std::string_view::npos)
        return std::unexpected(std::string("invalid URL: it contains a NUL character"));
    const CurlUrl parsed(curl_url());
    if (!parsed)
        return std::unexpected(std::string("invalid URL: out of memory"));
    // Any scheme parses here, so that the refusal below can name it.
    const std::string text(url);
    if (const CURLUcode rc =
            curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
        rc != CURLUE_OK)
        return std::unexpected(fmt::format("invalid URL: {}", curl_url_strerror(rc)));

    char* raw_scheme = nullptr;
    if (const CURLUcode rc = curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw_scheme, 0);
        rc != CURLUE_OK)
        return std::unexpected(fmt::format("invalid URL: {}", curl_url_strerror(rc)));
    const CurlText scheme(raw_scheme);
    const std::string_view name(scheme.get());
    if (!equals_ignoring_ascii_case(name, "http") && !equals_ignoring_ascii_case(name, "https"))
        return std::unexpected(fmt::format("unsupported URL scheme '{}'", name));
    return {};
}

} // namespace velk::detail::http
