#pragma once

// The HTTP client of the network connectors: one GET or POST per call, on a
// libcurl handle of its own that is dropped afterwards (no connection is
// reused between calls).
//
// Every request is sent the same way:
//   - only http and https, for the first URL and for every redirect;
//   - connection timeout 30 s; once connected, a request that moves no byte
//     either way for the stall limit (120 s) fails as
//     "{URL}: seit {n} s keine Daten, Verbindung abgebrochen", the URL being
//     the one last asked for, its password masked;
//   - a request not done within the deadline (10 min), however steadily its
//     bytes come, fails as
//     "{URL}: nach {n} s nicht abgeschlossen, Verbindung abgebrochen", the URL
//     shown as above; when the stall limit and the deadline pass together,
//     the deadline is named;
//   - up to 5 redirects followed (a sixth fails);
//   - no proxy, whatever the environment says;
//   - HTTPS peer and host verified against the system's root certificates;
//   - "Accept-Encoding: gzip", and a gzip reply decoded;
//   - headers: libcurl's Host, Accept "*/*" and, for a POST, Content-Length,
//     our User-Agent, and for a POST the caller's Content-Type (an empty one
//     is sent empty); never Expect or Authorization.
// A final status of 400 or more fails as
// "{final URL}: status code {status}", followed by
// " (redirected from {first URL})" when redirects were followed; its body is
// not read. Other failures are described by libcurl's text for the error code
// and, where it adds something, its error buffer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velk::detail::http {

// The reply body limit of the HTTP and chat-completion connectors (10 MiB).
inline constexpr std::size_t reply_text_limit = 10'485'760;

// How long a request may move no byte before it fails: a server that accepts
// and then sends nothing would otherwise hold its run for ever.
inline constexpr std::chrono::seconds default_stall_limit{120};

// Sets the stall limit of the requests that start from now on, in the whole
// process, and gives the one before (at least one second is kept). The
// program keeps the default; tests shorten it.
std::chrono::seconds set_stall_limit(std::chrono::seconds limit) noexcept;

// How long a request may take as a whole, from its start to the last byte of
// the reply: a server that keeps sending a byte now and then would otherwise
// hold its run for ever. Generous enough for a slow local model.
inline constexpr std::chrono::seconds default_deadline{600};

// Sets the deadline of the requests that start from now on, in the whole
// process, and gives the one before (at least one second is kept). The
// program keeps the default; tests shorten it.
std::chrono::seconds set_deadline(std::chrono::seconds deadline) noexcept;

enum class Method : std::uint8_t { Get, Post };

struct Request {
    Method method = Method::Get;
    std::string_view url;
    // POST only: the Content-Type value and the body bytes.
    std::string_view content_type;
    std::string_view body;
    // The longest reply body accepted, in bytes after gzip decoding; none for
    // no limit. One byte more fails while the reply arrives.
    std::optional<std::size_t> reply_limit = reply_text_limit;
};

// Where a request failed: before a reply to read (the URL, the connection,
// TLS, redirects, a status of 400 or more), or while its body was read (an
// oversized, broken or undecodable body).
enum class FailureStage : std::uint8_t { Request, ReadReply };

struct Failure {
    FailureStage stage = FailureStage::Request;
    std::string description;
};

struct Reply {
    long status = 0;
    // The body as UTF-8, each malformed sequence replaced by U+FFFD; a charset
    // the server names is not applied.
    std::string text;
};

// Sends the request and reads the whole reply. Blocks until done, or until
// the deadline has passed.
[[nodiscard]] std::expected<Reply, Failure> send(const Request& request);

} // namespace velk::detail::http
