// llm_call against a chat-completion server on 127.0.0.1: the request it
// sends, how it reads the reply, and its refusals.

#include "connector_error_printer.hpp"
#include "loopback_server.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/runtime/connector_runtime.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {
namespace {

using Outcome = std::expected<ConnectorResult, ConnectorError>;

// Used for failures of the request and of the reply. Refusals of the prompt are of kind Config and
// are written out in their test.
ConnectorError io(std::string message) {
    return {ConnectorErrorKind::Io, std::move(message)};
}

// Pastes content_json in unescaped, so the caller passes a finished JSON value: R"("Hi!")" with
// its quotes for a text, or null without them.
std::string answer_reply(std::string_view content_json) {
    return R"({"id":"c1","choices":[{"index":0,"message":{"role":"assistant","content":)" +
           std::string(content_json) + R"(}}],"model":"m1"})";
}

// The server answers with whatever reply the test has set last. The test thread writes that reply
// and the server's thread reads it, so both go through reply_mutex_.
class LlmConnectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler captures this and reads the reply on each request, not at registration, so a
        // test can change the reply while the server runs.
        server_.post("/v1/chat/completions",
                     [this](const httplib::Request&, httplib::Response& res) {
                         const std::lock_guard lock(reply_mutex_);
                         res.status = reply_status_;
                         res.set_content(reply_body_, "application/json");
                     });
        ASSERT_NO_FATAL_FAILURE(server_.start());
    }

    // Sets status and body under one lock, so a request cannot get the status of one case with the
    // body of another. The reply stays in place until the next call.
    void reply_with(int status, std::string body) {
        const std::lock_guard lock(reply_mutex_);
        reply_status_ = status;
        reply_body_ = std::move(body);
    }

    // The usual way in: stores the prompt under "p", the key the effect reads.
    Outcome llm_call(const std::string& prompt, std::optional<std::string> base_url,
                     const std::string& model = "m1") {
        return llm_call_with({{"p", VelkValue::string(prompt)}}, std::move(base_url), model);
    }

    // Takes the whole context, so that a test can leave "p" out or give it a wrong type. Each call
    // gets a fresh runtime.
    Outcome llm_call_with(Dict context, std::optional<std::string> base_url,
                          const std::string& model = "m1") {
        FsConnectorRuntime runtime(FlowSpace{});
        return runtime.execute(effect::LlmCall{"p", "out", model, std::move(base_url)},
                               VelkValue::dict(std::move(context)));
    }

    // The full address as it appears in error messages, for comparing with calls that pass
    // server_.url() as the base.
    [[nodiscard]] std::string endpoint() const { return server_.url("/v1/chat/completions"); }

    std::mutex reply_mutex_;
    int reply_status_ = 200;
    std::string reply_body_;
    // Last, so that it stops before the reply it serves goes away.
    test::LoopbackServer server_;
};

TEST_F(LlmConnectorTest, SendsOneUserMessageAsCompactJson) {
    struct Case {
        std::string name;
        std::string prompt;
        std::string model;
        std::string base_url;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"plain", "Hallo", "m1", server_.url(),
         R"({"messages":[{"content":"Hallo","role":"user"}],"model":"m1","stream":false})"},
        {"trailing slashes of the base", "Hallo", "m1", server_.url("///"),
         R"({"messages":[{"content":"Hallo","role":"user"}],"model":"m1","stream":false})"},
        {"escapes", "Grüße \"du\"\\\n\t\x01", "llama3:8b", server_.url("/"),
         R"({"messages":[{"content":"Grüße \"du\"\\\n\t\u0001","role":"user"}],)"
         R"("model":"llama3:8b","stream":false})"},
    };
    reply_with(200, answer_reply(R"("Hi!")"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Outcome result = llm_call(c.prompt, c.base_url, c.model);
        ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
        EXPECT_EQ(result->value, VelkValue::string("Hi!"));
        EXPECT_EQ(result->record.effect, "llm_call");
        EXPECT_FALSE(result->record.error.has_value());
        EXPECT_EQ(result->record.input, VelkValue::string(c.prompt));
        EXPECT_EQ(result->record.output, VelkValue::string("Hi!"));

        const std::vector<test::RecordedRequest> requests = server_.requests();
        // The log grows over all cases, so case i has to be request i + 1; a retry would show up
        // here.
        ASSERT_EQ(requests.size(), i + 1);
        const test::RecordedRequest& sent = requests.back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, "/v1/chat/completions");
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        EXPECT_EQ(sent.header("Accept-Encoding"), "gzip");
        EXPECT_FALSE(sent.has_header("Authorization"));
        EXPECT_FALSE(sent.has_header("Expect"));
        EXPECT_EQ(sent.body, c.body);
    }
}

TEST_F(LlmConnectorTest, FailingReplies) {
    // A complete, valid answer followed by more text. It fails as a whole instead of yielding
    // "Hi!".
    const std::string trailing = answer_reply(R"("Hi!")") + " x";
    struct Case {
        std::string name;
        int status;
        std::string body;
        ConnectorError error;
    };
    // The status is judged before the body: with 500 even a well-formed answer is not used.
    // Replies that parse but lack a text at choices[0] share one message, whichever part is wrong.
    // For broken JSON the expected reason comes from running the same parser on the same text, so
    // its wording can change without touching this test.
    const std::vector<Case> cases = {
        {"server error", 500, answer_reply(R"("Hi!")"),
         io("LLM-Request an " + endpoint() + ": " + endpoint() + ": status code 500")},
        {"no choices", 200, R"({"choices":[]})", io("LLM-Antwort ohne choices[0].message.content")},
        {"content null", 200, answer_reply("null"),
         io("LLM-Antwort ohne choices[0].message.content")},
        {"later choices are not looked at", 200,
         R"({"choices":[{"message":{"content":null}},{"message":{"content":"b"}}]})",
         io("LLM-Antwort ohne choices[0].message.content")},
        {"choices not an array", 200, R"({"choices":{"message":{"content":"a"}}})",
         io("LLM-Antwort ohne choices[0].message.content")},
        {"message not an object", 200, R"({"choices":["a"]})",
         io("LLM-Antwort ohne choices[0].message.content")},
        {"reply not an object", 200, R"([{"message":{"content":"a"}}])",
         io("LLM-Antwort ohne choices[0].message.content")},
        {"text after the JSON", 200, trailing,
         io("LLM-Antwort kein JSON: " + json::parse_json(trailing).error().text())},
        {"not JSON", 200, "Internal hiccup",
         io("LLM-Antwort kein JSON: " + json::parse_json("Internal hiccup").error().text())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reply_with(c.status, c.body);
        const Outcome result = llm_call("Hallo", server_.url());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
}

// Prompt and answer are shortened just for the record: of 600 characters it keeps 500 and adds
// "…". The request body and the returned value carry all 600.
TEST_F(LlmConnectorTest, LongTextsArePreviewedInTheRecord) {
    const std::string prompt(600, 'p');
    const std::string answer(600, 'a');
    // The answer can be put between quotes as it is because it consists of the letter "a" alone
    // and needs no JSON escapes.
    reply_with(200, answer_reply("\"" + answer + "\""));
    const Outcome result = llm_call(prompt, server_.url());
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    EXPECT_EQ(result->record.input, VelkValue::string(std::string(500, 'p') + "…"));
    EXPECT_EQ(result->record.output, VelkValue::string(std::string(500, 'a') + "…"));
    EXPECT_EQ(result->value, VelkValue::string(answer));
    EXPECT_EQ(server_.requests().at(0).body,
              R"({"messages":[{"content":")" + prompt +
                  R"(","role":"user"}],"model":"m1","stream":false})");
}

TEST_F(LlmConnectorTest, PromptRefusals) {
    const Outcome absent = llm_call_with({}, server_.url());
    ASSERT_FALSE(absent.has_value());
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(absent.error(),
              (ConnectorError{ConnectorErrorKind::Config, "Context-Key 'p' fehlt"}));

    const Outcome number = llm_call_with({{"p", VelkValue::integer(7)}}, server_.url());
    ASSERT_FALSE(number.has_value());
    EXPECT_EQ(number.error(),
              (ConnectorError{ConnectorErrorKind::Config, "Context-Key 'p' ist kein String"}));
    // Both refusals happen before anything is sent, although the base URL points to a running
    // server.
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(LlmConnectorTest, PasswordsInTheBaseUrlAreNotShown) {
    // With status 500 the parsable URLs fail as well, so each case produces a message in which a
    // password could appear.
    reply_with(500, answer_reply(R"("Hi!")"));
    const std::string host = server_.url().substr(std::string_view("http://").size());
    const std::string shown = "http://anna:***@" + host + "/v1/chat/completions";
    struct Case {
        std::string base_url;
        std::string message;
    };
    // The second base has one slash after the scheme and two at the end, yet ends up in the same
    // form as the first. The third cannot be parsed and is replaced entirely, so its case gives
    // just the start of the message.
    const std::vector<Case> cases = {
        {"http://anna:S3cr3t@" + host,
         "LLM-Request an " + shown + ": " + shown + ": status code 500"},
        {"http:/anna:S3cr3t@" + host + "//",
         "LLM-Request an " + shown + ": " + shown + ": status code 500"},
        {"http:anna:S3cr3t@" + host, "LLM-Request an <ungültige URL>: invalid URL: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base_url);
        const Outcome result = llm_call("Hallo", c.base_url);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
        // Compares the beginning because the text after "invalid URL: " is left open. The search
        // for the password then covers the whole message.
        EXPECT_TRUE(result.error().detail.starts_with(c.message)) << result.error().detail;
        EXPECT_EQ(result.error().detail.find("S3cr3t"), std::string::npos);
    }
}

// The path alone becomes the URL and fails as a request of kind Io; the base is not rejected
// beforehand as a Config error.
TEST_F(LlmConnectorTest, EmptyBaseUrlIsARequestFailure) {
    const Outcome result = llm_call("Hallo", "");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
    EXPECT_TRUE(
        result.error().detail.starts_with("LLM-Request an /v1/chat/completions: invalid URL"))
        << result.error().detail;
}

} // namespace
} // namespace velk
