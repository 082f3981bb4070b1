// llm_call: one user message to a chat-completion server
// (POST {base}/v1/chat/completions); the first answer's text is the result.

#include "connectors.hpp"
#include "http/http_client.hpp"
#include "http/request_url.hpp"
#include "http_failure.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <string_view>

namespace velk::detail {

namespace {

// Applies only when the call has no base_url; one that is present but empty is used as given.
constexpr std::string_view default_llm_base_url = "http://127.0.0.1:11434";

// {"messages":[{"content":prompt,"role":"user"}],"model":model,"stream":false}
std::string chat_request_body(std::string_view prompt, std::string_view model) {
    // Begin and end calls must pair up in this nesting: the inner object is the single message,
    // the array is the message list, and model and stream belong to the outer object.
    json::JsonWriter writer(json::JsonStyle::Compact);
    writer.begin_object();
    writer.key("messages");
    writer.begin_array();
    writer.begin_object();
    writer.key("content");
    writer.string(prompt);
    writer.key("role");
    writer.string("user");
    writer.end_object();
    writer.end_array();
    writer.key("model");
    writer.string(model);
    writer.key("stream");
    // With streaming off the answer comes as one JSON document, which run_llm_call needs because
    // it parses the reply text in one go.
    writer.boolean(false);
    writer.end_object();
    return writer.take();
}

} // namespace

// Each lookup runs only if the one before gave a non-null pointer, so a missing key, an empty
// array or a content that is not a string all end at the one error below. For example
// {"choices":[]} fails at the empty check, and later choices are never looked at.
std::expected<std::string, ConnectorError> llm_reply_content(const json::JsonValue& reply) {
    const json::JsonValue* choices = reply.find("choices");
    const json::JsonArray* items = choices != nullptr ? choices->as_array() : nullptr;
    if (items != nullptr && !items->empty()) {
        const json::JsonValue* message = items->front().find("message");
        const json::JsonValue* content = message != nullptr ? message->find("content") : nullptr;
        if (const std::string* text = content != nullptr ? content->as_string() : nullptr)
            return *text;
    }
    return std::unexpected(io_error("LLM-Antwort ohne choices[0].message.content"));
}

// Goes from prompt to request body, reply text, parsed document and finally the content string;
// the first step that fails ends the call with its error.
ConnectorOutcome run_llm_call(const effect::LlmCall& call, const VelkValue& context,
                              const FlowSpace& /*space*/) {
    const auto prompt = context_string(context, call.prompt, StringRole::Text);
    if (!prompt)
        return std::unexpected(prompt.error());
    const std::string_view base =
        call.base_url ? std::string_view(*call.base_url) : default_llm_base_url;
    // Kept in a local because both the request and the failure message need it.
    const std::string url = http::endpoint_url(base, "/v1/chat/completions");
    // The writer cannot fail: it replaces what it cannot write as JSON.
    const std::string body = chat_request_body(**prompt, call.model);

    const auto start = std::chrono::steady_clock::now();
    http::Request request;
    request.method = http::Method::Post;
    request.url = url;
    request.content_type = "application/json";
    request.body = body;
    const auto reply = http::send(request);
    if (!reply)
        return std::unexpected(
            http_failure_error(reply.error(), "LLM-Antwort lesen",
                               fmt::format("LLM-Request an {}", http::display_url(url))));
    // Measured before parsing, so the duration covers the HTTP exchange but not the JSON work.
    const std::uint64_t elapsed = duration_ms(std::chrono::steady_clock::now() - start);

    const auto document = json::parse_json(reply->text);
    if (!document)
        return std::unexpected(
            io_error(fmt::format("LLM-Antwort kein JSON: {}", document.error().text())));
    auto content = llm_reply_content(*document);
    if (!content)
        return std::unexpected(std::move(content.error()));

    ConnectorResult result;
    result.record.effect = "llm_call";
    result.record.input = VelkValue::string(preview_text(**prompt));
    // Must come before the content is moved into the value; afterwards the string would no longer
    // hold the answer.
    result.record.output = VelkValue::string(preview_text(*content));
    result.record.duration_ms = elapsed;
    result.value = VelkValue::string(std::move(*content));
    return result;
}

} // namespace velk::detail
