// http_call: one GET or POST to a URL from the context; the reply body is the
// result.

#include "connectors.hpp"
#include "http/http_client.hpp"
#include "http/request_url.hpp"
#include "http_failure.hpp"
#include "velk/base/text/ascii.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <string_view>

namespace velk::detail {

namespace {

// The ASCII letters upper-cased, every other byte unchanged.
std::string ascii_uppercased(std::string_view text) {
    // Works on a copy, since the caller's method text must stay as written.
    std::string upper(text);
    for (char& c : upper)
        c = velk::ascii_upper(c);
    return upper;
}

} // namespace

// Arguments are checked before anything is sent, so a missing key or unsupported method causes no
// network traffic. The method selects the request's shape; send, the error mapping and the record
// are common to both.
ConnectorOutcome run_http_call(const effect::HttpCall& call, const VelkValue& context) {
    const auto url = context_string(context, call.url, StringRole::Url);
    if (!url)
        return std::unexpected(url.error());
    // "post" and "Post" both become "POST" here, and this upper-cased form is also what messages
    // and the record show.
    const std::string method = ascii_uppercased(call.method);

    const auto start = std::chrono::steady_clock::now();
    http::Request request;
    request.url = **url;
    if (method == "POST") {
        // Only POST needs a body key; for GET, a body or content type in the call is ignored.
        if (!call.body)
            return std::unexpected(config_error("POST braucht 'body' (body_key)"));
        const auto body = context_string(context, *call.body, StringRole::Body);
        if (!body)
            return std::unexpected(body.error());
        request.method = http::Method::Post;
        // Both arms are string views, so the caller's content type is not copied into a temporary
        // string first.
        request.content_type =
            call.content_type ? std::string_view(*call.content_type) : "application/json";
        request.body = **body;
    } else if (method != "GET") {
        return std::unexpected(
            config_error(fmt::format("Methode '{}' nicht unterstützt (nur GET/POST)", method)));
    }

    auto reply = http::send(request);
    if (!reply)
        return std::unexpected(
            http_failure_error(reply.error(), "HTTP-Response lesen",
                               fmt::format("HTTP {} {}", method, http::display_url(**url))));
    const std::uint64_t elapsed = duration_ms(std::chrono::steady_clock::now() - start);

    ConnectorResult result;
    result.record.effect = "http_call";
    result.record.input = VelkValue::string(fmt::format("{} {}", method, http::display_url(**url)));
    // The preview has to be taken before the text is moved into the value below; the record gets
    // the shortened text, the value the whole reply.
    result.record.output = VelkValue::string(preview_text(reply->text));
    result.record.duration_ms = elapsed;
    result.value = VelkValue::string(std::move(reply->text));
    return result;
}

} // namespace velk::detail
