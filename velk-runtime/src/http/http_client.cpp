#include "http/http_client.hpp"

#include "http/curl_handles.hpp"
#include "http/request_url.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/text/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <utility>

namespace velk::detail::http {

namespace {

constexpr long connect_timeout_ms = 30'000;
constexpr long max_redirects = 5;
constexpr const char* spoken_protocols = "http,https";

std::atomic<long> stall_limit_seconds{default_stall_limit.count()};
std::atomic<long> deadline_seconds{default_deadline.count()};

// When a byte last moved either way, so that a stall can be told from the
// connection timeout, which libcurl reports alike: a stall is reported only
// once the limit has passed since then, and in the program the connection
// timeout is the shorter of the two.
//
// The deadline is kept here too rather than left to libcurl's overall
// timeout: that one ends with the same code as the other two, and libcurl's
// clock is not ours, so telling it apart afterwards could misjudge a call
// ended right at the limit. Stopped by the progress callback, a call past its
// deadline ends with a code of its own and a flag that says why.
struct Traffic {
    curl_off_t moved = 0;
    std::chrono::steady_clock::time_point last_moved = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool deadline_passed = false;
};

// libcurl's progress callback, called at least about once a second while a
// transfer lasts, and before libcurl looks for a stall: when the deadline and
// the stall limit pass together, the deadline is named. It stops the
// transfer only once the deadline has passed.
int note_traffic(void* user, curl_off_t /*download_total*/, curl_off_t downloaded,
                 curl_off_t /*upload_total*/, curl_off_t uploaded) noexcept {
    auto& traffic = *static_cast<Traffic*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (downloaded + uploaded != traffic.moved) {
        traffic.moved = downloaded + uploaded;
        traffic.last_moved = now;
    }
    if (now >= traffic.deadline) {
        traffic.deadline_passed = true;
        return 1;
    }
    return 0;
}

// What the write callback gathers of the final reply's body.
struct ReplySink {
    std::optional<std::size_t> limit;
    std::string body;
    bool started = false;       // a byte of the body has arrived
    bool over_limit = false;    // the body grew past `limit`: transfer aborted
    bool out_of_memory = false; // the body could not be kept: transfer aborted
};

// libcurl's write callback. Returning less than it was given aborts the
// transfer, so an oversized body is never held beyond the limit.
std::size_t collect_reply(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& sink = *static_cast<ReplySink*>(user);
    const std::size_t bytes = size * count;
    sink.started = true;
    if (sink.limit && bytes > *sink.limit - sink.body.size()) {
        sink.over_limit = true;
        return 0;
    }
    try {
        sink.body.append(data, bytes);
    } catch (const std::bad_alloc&) {
        sink.out_of_memory = true;
        return 0;
    }
    return bytes;
}

// Sets options one after another and keeps the first failure.
class OptionSetter {
public:
    explicit OptionSetter(CURL* handle) noexcept : handle_(handle) {}

    template <class Value>
    void set(CURLoption option, Value value) noexcept {
        if (result_ == CURLE_OK)
            result_ = curl_easy_setopt(handle_, option, value);
    }

    [[nodiscard]] CURLcode result() const noexcept { return result_; }

private:
    CURL* handle_;
    CURLcode result_ = CURLE_OK;
};

// libcurl's text for the code, followed by the error buffer's own words when
// they say more.
std::string curl_failure_text(CURLcode code, const char* error_buffer) {
    std::string text = curl_easy_strerror(code);
    std::string_view detail(error_buffer);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
        detail.remove_suffix(1);
    if (!detail.empty() && detail != text) {
        text += ": ";
        text += lossy_utf8(detail);
    }
    return text;
}

// The URL of the reply last asked for, as messages show it.
std::string last_url_text(CURL* handle, std::string_view first_url) {
    char* last_url = nullptr;
    (void)curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &last_url);
    return display_url(last_url != nullptr ? lossy_utf8(last_url) : std::string(first_url));
}

// "{final URL}: status code {status}" [" (redirected from {first URL})"].
std::string status_failure_text(CURL* handle, std::string_view first_url) {
    long status = 0;
    long redirects = 0;
    (void)curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    (void)curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
    std::string text = fmt::format("{}: status code {}", last_url_text(handle, first_url), status);
    if (redirects > 0)
        text += fmt::format(" (redirected from {})", display_url(first_url));
    return text;
}

const std::string& user_agent() {
    static const std::string agent =
        fmt::format("velk-runtime libcurl/{}", curl_version_info(CURLVERSION_NOW)->version);
    return agent;
}

// The settings every request shares (see http_client.hpp).
void set_profile(OptionSetter& option, long stall_seconds) {
    option.set(CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500 // 7.85.0
    option.set(CURLOPT_PROTOCOLS_STR, spoken_protocols);
    option.set(CURLOPT_REDIR_PROTOCOLS_STR, spoken_protocols);
#else
    option.set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    option.set(CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    option.set(CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    // Less than one byte a second for the whole limit counts as a stall.
    option.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    option.set(CURLOPT_LOW_SPEED_TIME, stall_seconds);
    option.set(CURLOPT_FOLLOWLOCATION, 1L);
    option.set(CURLOPT_MAXREDIRS, max_redirects);
    // An empty proxy switches proxies off, environment variables included;
    // "*" exempts every host from any proxy that might still apply.
    option.set(CURLOPT_PROXY, "");
    option.set(CURLOPT_NOPROXY, "*");
    option.set(CURLOPT_SSL_VERIFYPEER, 1L);
    option.set(CURLOPT_SSL_VERIFYHOST, 2L);
    option.set(CURLOPT_ACCEPT_ENCODING, "gzip");
    option.set(CURLOPT_USERAGENT, user_agent().c_str());
    // A final status of 400 or more ends the transfer before its body.
    option.set(CURLOPT_FAILONERROR, 1L);
}

bool is_header_safe(std::string_view value) noexcept {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::unexpected<Failure> failure(FailureStage stage, std::string description) {
    return std::unexpected(Failure{stage, std::move(description)});
}

} // namespace

std::chrono::seconds set_stall_limit(std::chrono::seconds limit) noexcept {
    const long seconds = static_cast<long>(std::max<std::chrono::seconds::rep>(limit.count(), 1));
    return std::chrono::seconds(stall_limit_seconds.exchange(seconds));
}

std::chrono::seconds set_deadline(std::chrono::seconds deadline) noexcept {
    const long seconds =
        static_cast<long>(std::max<std::chrono::seconds::rep>(deadline.count(), 1));
    return std::chrono::seconds(deadline_seconds.exchange(seconds));
}

std::expected<Reply, Failure> send(const Request& request) {
    if (const CURLcode ready = ensure_curl_initialised(); ready != CURLE_OK)
        return failure(FailureStage::Request, curl_failure_text(ready, ""));
    if (auto checked = check_request_url(request.url); !checked)
        return failure(FailureStage::Request, std::move(checked.error()));
    const bool post = request.method == Method::Post;
    // A line break would end the header early and start one of the server's
    // choosing.
    if (post && !is_header_safe(request.content_type))
        return failure(FailureStage::Request,
                       "invalid Content-Type value: it contains a line break or NUL");

    // Without "Expect:" libcurl would ask a large POST for "100 Continue"
    // first; "Content-Type;" is libcurl's form of a header with an empty value.
    CurlHeaderList headers;
    std::string content_type_line;
    if (post)
        content_type_line = request.content_type.empty()
                                ? std::string("Content-Type;")
                                : fmt::format("Content-Type: {}", request.content_type);
    if (!append_header(headers, "Expect:") ||
        (post && !append_header(headers, content_type_line.c_str())))
        return failure(FailureStage::Request, curl_easy_strerror(CURLE_OUT_OF_MEMORY));

    const std::string url(request.url);
    char error_buffer[CURL_ERROR_SIZE] = {};
    ReplySink sink;
    sink.limit = request.reply_limit;
    Traffic traffic;
    const long stall_seconds = stall_limit_seconds.load();
    const long deadline = deadline_seconds.load();

    // Made last, so that it is cleaned up before everything it points to.
    const CurlEasy easy(curl_easy_init());
    if (!easy)
        return failure(FailureStage::Request, "could not create a libcurl handle");

    OptionSetter option(easy.get());
    option.set(CURLOPT_ERRORBUFFER, static_cast<char*>(error_buffer));
    option.set(CURLOPT_URL, url.c_str());
    set_profile(option, stall_seconds);
    option.set(CURLOPT_HTTPHEADER, headers.get());
    option.set(CURLOPT_WRITEFUNCTION, &collect_reply);
    option.set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    option.set(CURLOPT_XFERINFOFUNCTION, &note_traffic);
    option.set(CURLOPT_XFERINFODATA, static_cast<void*>(&traffic));
    option.set(CURLOPT_NOPROGRESS, 0L);
    if (post) {
        option.set(CURLOPT_POST, 1L);
        option.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // Never null: a null body would make libcurl read it from a callback.
        option.set(CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
    } else {
        option.set(CURLOPT_HTTPGET, 1L);
    }
    if (option.result() != CURLE_OK)
        return failure(FailureStage::Request, curl_failure_text(option.result(), error_buffer));

    traffic.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline);
    const CURLcode done = curl_easy_perform(easy.get());
    if (sink.over_limit)
        return failure(FailureStage::ReadReply,
                       fmt::format("reply body larger than {} bytes", *sink.limit));
    if (sink.out_of_memory)
        return failure(FailureStage::ReadReply, "out of memory while reading the reply body");
    if (done == CURLE_HTTP_RETURNED_ERROR)
        return failure(FailureStage::Request, status_failure_text(easy.get(), request.url));
    if (done != CURLE_OK) {
        // Errors that arise only once the reply's body is under way.
        const bool while_reading =
            sink.started || done == CURLE_BAD_CONTENT_ENCODING || done == CURLE_PARTIAL_FILE;
        const FailureStage stage = while_reading ? FailureStage::ReadReply : FailureStage::Request;
        const bool stalled = done == CURLE_OPERATION_TIMEDOUT &&
                             std::chrono::steady_clock::now() - traffic.last_moved >=
                                 std::chrono::seconds(stall_seconds);
        if (done == CURLE_ABORTED_BY_CALLBACK && traffic.deadline_passed)
            return failure(stage,
                           fmt::format("{}: nach {} s nicht abgeschlossen, Verbindung abgebrochen",
                                       last_url_text(easy.get(), request.url), deadline));
        if (stalled)
            return failure(stage,
                           fmt::format("{}: seit {} s keine Daten, Verbindung abgebrochen",
                                       last_url_text(easy.get(), request.url), stall_seconds));
        return failure(stage, curl_failure_text(done, error_buffer));
    }

    Reply reply;
    (void)curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    reply.text = is_valid_utf8(sink.body) ? std::move(sink.body) : lossy_utf8(sink.body);
    return reply;
}

} // namespace velk::detail::http
