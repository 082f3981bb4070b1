#include "http/request_url.hpp"

#include "http/curl_handles.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velk::detail::http {

namespace {

bool equals_ascii_lowered(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

} // namespace

std::string endpoint_url(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    std::string url(base);
    url.append(path);
    return url;
}

std::string display_url(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(url);
    const std::size_t authority_begin = scheme_end + 3;
    const std::size_t authority_end =
        std::min(url.find_first_of("/?#", authority_begin), url.size());
    const std::string_view authority = url.substr(authority_begin, authority_end - authority_begin);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos)
        return std::string(url);
    std::string shown(url.substr(0, authority_begin + colon + 1));
    shown.append("***");
    shown.append(url.substr(authority_begin + at));
    return shown;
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
    if (!equals_ascii_lowered(name, "http") && !equals_ascii_lowered(name, "https"))
        return std::unexpected(fmt::format("unsupported URL scheme '{}'", name));
    return {};
}

} // namespace velk::detail::http
