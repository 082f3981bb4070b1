// whisper: uploads an audio file from the flow root to a speech-to-text
// server (POST {base}/inference, multipart/form-data); the recognised text is
// the result. The reply is read up to the HTTP client's limit (10 MiB), like
// every other reply; a longer one fails as
// "Whisper-Antwort lesen: reply body larger than 10485760 bytes".

#include "confined/space_files.hpp"
#include "connectors.hpp"
#include "http/http_client.hpp"
#include "http/request_url.hpp"
#include "http_failure.hpp"
#include "read_caps.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/os/file_text.hpp"
#include "velk/base/text/text.hpp"
#include "velk/runtime/path_guard.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velk::detail {

namespace {

constexpr std::string_view default_whisper_base_url = "http://127.0.0.1:8178";
constexpr std::string_view multipart_boundary = "----VelkWhisperBoundary7MA4YWxkTrZu0gW";
constexpr std::string_view crlf = "\r\n";

// The final component of the path when it is UTF-8, else "audio". Double
// quotes and line breaks are percent-encoded as browsers do in form data, so a
// file name cannot end its header line or add parts of its own.
std::string upload_file_name(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    if (name.empty() || !is_valid_utf8(name.native()))
        return "audio";
    std::string escaped;
    escaped.reserve(name.native().size());
    for (const char c : name.native()) {
        switch (c) {
        case '"':
            escaped += "%22";
            break;
        case '\r':
            escaped += "%0D";
            break;
        case '\n':
            escaped += "%0A";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Whether `boundary` occurs anywhere in `content`.
bool holds(std::string_view content, std::string_view boundary) {
    // Audio can be large and full of repeated bytes: a skip search keeps the
    // look-up linear in practice.
    return std::search(content.begin(), content.end(),
                       std::boyer_moore_horspool_searcher(boundary.begin(), boundary.end())) !=
           content.end();
}

// The fixed boundary, unless a part's content holds it: the server would end
// that part where the boundary appears and the upload would arrive cut short.
// Then the fixed text with a random suffix, drawn until no part holds it
// either, so that the content cannot be made to meet it on purpose.
std::string form_boundary(std::string_view audio, const std::optional<std::string>& language) {
    const auto usable = [&](std::string_view boundary) {
        return !holds(audio, boundary) && !(language && holds(*language, boundary));
    };
    std::string boundary(multipart_boundary);
    if (usable(boundary))
        return boundary;
    do {
        // arc4random cannot fail, unlike a random_device that finds no source.
        const std::uint64_t suffix = (std::uint64_t{::arc4random()} << 32) | ::arc4random();
        boundary = fmt::format("{}{:016x}", multipart_boundary, suffix);
    } while (!usable(boundary));
    return boundary;
}

// The form: the file part, then the language part when given. The language
// goes in unchanged.
std::string multipart_body(std::string_view boundary, std::string_view file_name,
                           std::string_view audio, const std::optional<std::string>& language) {
    std::string body;
    body.reserve(audio.size() + 512);
    body.append("--").append(boundary).append(crlf);
    body.append("Content-Disposition: form-data; name=\"file\"; filename=\"")
        .append(file_name)
        .append("\"")
        .append(crlf);
    body.append("Content-Type: application/octet-stream").append(crlf).append(crlf);
    body.append(audio).append(crlf);
    if (language) {
        body.append("--").append(boundary).append(crlf);
        body.append("Content-Disposition: form-data; name=\"language\"").append(crlf).append(crlf);
        body.append(*language).append(crlf);
    }
    body.append("--").append(boundary).append("--").append(crlf);
    return body;
}

} // namespace

std::expected<std::string, ConnectorError> whisper_reply_text(const json::JsonValue& reply) {
    const json::JsonValue* text = reply.find("text");
    if (const std::string* words = text != nullptr ? text->as_string() : nullptr)
        return std::string(trim_white_space(*words));
    return std::unexpected(io_error("Whisper-Antwort ohne 'text'-Feld"));
}

ConnectorOutcome run_whisper(const effect::Whisper& call, const VelkValue& context,
                             const FlowSpace& space) {
    const auto audio_argument = context_string(context, call.audio, StringRole::Path);
    if (!audio_argument)
        return std::unexpected(audio_argument.error());
    // Opened beneath the flow root held open (confined/space_files.hpp).
    auto file = confined::open_existing(space, **audio_argument);
    if (!file) {
        const confined::OpenFailure& failure = file.error();
        if (failure.kind == confined::OpenFailure::Kind::Refused)
            return std::unexpected(config_error(failure.message));
        return std::unexpected(io_error(
            fmt::format("Audio '{}': {}", path_text(failure.path), os_error_text(failure.error))));
    }
    const GuardedPath path = file->path;
    const auto audio = read_open_file(file->fd.get(), read_cap::audio);
    if (!audio)
        return std::unexpected(io_error(
            fmt::format("Audio '{}': {}", path_text(*path), os_error_text(audio.error()))));

    const std::string_view base =
        call.base_url ? std::string_view(*call.base_url) : default_whisper_base_url;
    const std::string url = http::endpoint_url(base, "/inference");
    const std::string boundary = form_boundary(*audio, call.language);
    const std::string body =
        multipart_body(boundary, upload_file_name(*path), *audio, call.language);
    const std::string content_type = fmt::format("multipart/form-data; boundary={}", boundary);

    const auto start = std::chrono::steady_clock::now();
    http::Request request;
    request.method = http::Method::Post;
    request.url = url;
    request.content_type = content_type;
    request.body = body;
    const auto reply = http::send(request);
    if (!reply)
        return std::unexpected(
            http_failure_error(reply.error(), "Whisper-Antwort lesen",
                               fmt::format("Whisper-Request an {}", http::display_url(url))));
    const std::uint64_t elapsed = duration_ms(std::chrono::steady_clock::now() - start);

    const auto document = json::parse_json(reply->text);
    if (!document)
        return std::unexpected(
            io_error(fmt::format("Whisper-Antwort kein JSON: {}", document.error().text())));
    auto text = whisper_reply_text(*document);
    if (!text)
        return std::unexpected(std::move(text.error()));

    ConnectorResult result;
    result.record.effect = "whisper";
    result.record.input = VelkValue::string(**audio_argument);
    result.record.output = VelkValue::string(preview_text(*text));
    result.record.duration_ms = elapsed;
    result.value = VelkValue::string(std::move(*text));
    return result;
}

} // namespace velk::detail
