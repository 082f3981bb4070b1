#include "http/curl_handles.hpp"

namespace velk::detail::http {

CURLcode ensure_curl_initialised() noexcept {
    // Never cleaned up: the library stays ready until the process ends.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    return initialised;
}

bool append_header(CurlHeaderList& list, const char* line) noexcept {
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (grown == nullptr)
        return false;
    // The head stays the same once the list has one entry.
    (void)list.release();
    list.reset(grown);
    return true;
}

} // namespace velk::detail::http
