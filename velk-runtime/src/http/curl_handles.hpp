#pragma once

// Owning handles for the libcurl objects the HTTP client uses, and the
// library's one-time initialisation.

#include <curl/curl.h>

#include <memory>

namespace velk::detail::http {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
// One transfer handle; a new one for every request.
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlSlistCleanup {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
// A list of request header lines.
using CurlHeaderList = std::unique_ptr<curl_slist, CurlSlistCleanup>;

struct CurlUrlCleanup {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
// A parsed URL.
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;

struct CurlFree {
    void operator()(char* text) const noexcept { curl_free(text); }
};
// A text that libcurl allocated.
using CurlText = std::unique_ptr<char, CurlFree>;

// Runs curl_global_init once per process, on first use, and answers its
// result on every call (CURLE_OK when the library is ready).
[[nodiscard]] CURLcode ensure_curl_initialised() noexcept;

// Appends a copy of `line` to the list; false (list unchanged) when libcurl
// cannot allocate it.
[[nodiscard]] bool append_header(CurlHeaderList& list, const char* line) noexcept;

} // namespace velk::detail::http
