// whisper against a speech-to-text server on 127.0.0.1: the multipart upload
// byte for byte, the reading of the reply, and the refusals before anything
// is sent.

#include "loopback_raw_server.hpp"
#include "space_test_support.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/runtime/connector_runtime.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velk {
namespace {

using namespace std::string_literals;
using Outcome = std::expected<ConnectorResult, ConnectorError>;

// Requests carry this boundary unless the uploaded content holds it, and a replacement must still
// begin with it. It is 38 characters long, which leaves 32 for lengthening it within the 70 a form
// boundary may have.
constexpr std::string_view boundary = "----VelkWhisperBoundary7MA4YWxkTrZu0gW";
// The largest reply body that is still read, 10 * 1024 * 1024 bytes. The expected error texts
// below spell the same number out, so they have to change together with it.
constexpr std::size_t ten_mib = 10'485'760;

// Binary audio: NUL, CR LF and a byte that is no UTF-8.
const std::string audio_bytes = "RIFF\0\x01\r\n--\xff\xfe"s;

// Expected errors are compared whole, so a test fails on the wrong kind as well as on a differing
// message.
ConnectorError io(std::string message) {
    return {ConnectorErrorKind::Io, std::move(message)};
}

ConnectorError config(std::string message) {
    return {ConnectorErrorKind::Config, std::move(message)};
}

// Each test gets a temporary tree with two flows, of which only alpha is the root of the flow
// space, and a loopback server that answers every request with the current reply_.
class WhisperConnectorTest : public test::TempTreeTest {
protected:
    // A fatal failure inside start() would by itself only leave start(). The assertion around it
    // makes SetUp fail as well, and GoogleTest then skips the test body instead of running it
    // without a server.
    void SetUp() override {
        TempTreeTest::SetUp();
        write("flows/alpha/clips/clip.wav", audio_bytes);
        // This file exists but lies beside the root set below, so a path to it can only be refused
        // for where it is, not for being absent.
        write("flows/beta/other.wav", audio_bytes);
        space_.root = at("flows/alpha");
        ASSERT_NO_FATAL_FAILURE(server_.start());
    }

    // The reply stays in place for all later requests until it is replaced. The lock is needed
    // because the server's handler reads reply_ while a request is being served.
    void reply_with(int status, std::string body) {
        const std::lock_guard lock(reply_mutex_);
        reply_ = test::raw_reply(status, "application/json", body);
    }

    // Runs one whisper effect that takes the audio path from the context key "a". The runtime is
    // built anew for each call, so nothing it holds carries over between the cases of a test.
    Outcome whisper(Dict context, std::optional<std::string> language,
                    std::optional<std::string> base_url) {
        FsConnectorRuntime runtime(space_);
        return runtime.execute(
            effect::Whisper{"a", "out", std::move(language), std::move(base_url)},
            VelkValue::dict(std::move(context)));
    }

    Outcome whisper_clip(std::optional<std::string> language = std::nullopt) {
        return whisper({{"a", VelkValue::string("clips/clip.wav")}}, std::move(language),
                       server_.url());
    }

    FlowSpace space_;
    // The mutex and the reply are declared before server_ because its handler uses both: members
    // are destroyed in reverse order, so the server goes first while they are still alive.
    std::mutex reply_mutex_;
    std::string reply_ = test::raw_reply(200, "application/json", R"({"text":" Hallo Welt "})");
    test::RawLoopbackServer server_{[this](const test::RecordedRequest&) {
        // The returned copy is made before the lock is released, so a reply_with running at the
        // same time cannot change it halfway.
        const std::lock_guard lock(reply_mutex_);
        return reply_;
    }};
};

TEST_F(WhisperConnectorTest, UploadsTheFileAsAMultipartForm) {
    const std::string b(boundary);
    const std::string file_part = "--" + b +
                                  "\r\n"
                                  "Content-Disposition: form-data; name=\"file\"; "
                                  "filename=\"clip.wav\"\r\n"
                                  "Content-Type: application/octet-stream\r\n\r\n" +
                                  audio_bytes + "\r\n";
    // The two trailing hyphens mark the end of the form. Without them the line would announce
    // another part.
    const std::string closing = "--" + b + "--\r\n";
    struct Case {
        std::string name;
        std::optional<std::string> language;
        std::string base_url;
        std::string body;
    };
    // The base URLs end in no slash, three slashes and one slash, and all must lead to the same
    // /inference path. The language is sent untouched, trailing space included, and an empty one
    // still gets its own part, whereas nullopt sends none.
    const std::vector<Case> cases = {
        {"without language", std::nullopt, server_.url(), file_part + closing},
        {"with language", "de-AT ", server_.url("///"),
         file_part + "--" + b +
             "\r\n"
             "Content-Disposition: form-data; name=\"language\"\r\n\r\n"
             "de-AT \r\n" +
             closing},
        {"with an empty language", "", server_.url("/"),
         file_part + "--" + b +
             "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\n\r\n" + closing},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Outcome result =
            whisper({{"a", VelkValue::string("clips/clip.wav")}}, c.language, c.base_url);
        ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
        EXPECT_EQ(result->value, VelkValue::string("Hallo Welt"));
        EXPECT_EQ(result->record.effect, "whisper");
        EXPECT_FALSE(result->record.error.has_value());
        EXPECT_EQ(result->record.input, VelkValue::string("clips/clip.wav"));
        EXPECT_EQ(result->record.output, VelkValue::string("Hallo Welt"));

        const std::vector<test::RecordedRequest> requests = server_.requests();
        // The server keeps its requests across the cases, so after case i there must be i + 1 of
        // them. This also shows that each call sends exactly one request.
        ASSERT_EQ(requests.size(), i + 1);
        const test::RecordedRequest& sent = requests.back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, "/inference");
        EXPECT_EQ(sent.header("Content-Type"), "multipart/form-data; boundary=" + b);
        EXPECT_FALSE(sent.has_header("Expect"));
        EXPECT_FALSE(sent.has_header("Authorization"));
        // The strings are compared by length and content, so the NUL and the invalid UTF-8 bytes
        // in the audio count like any others.
        EXPECT_EQ(sent.body, c.body);
    }
}

TEST_F(WhisperConnectorTest, FileNameThatIsNoUtf8IsSentAsAudio) {
    write("flows/alpha/\xff.wav", "x");
    const Outcome result =
        whisper({{"a", VelkValue::string("\xff.wav")}}, std::nullopt, server_.url());
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    EXPECT_NE(server_.requests().at(0).body.find("; filename=\"audio\"\r\n"), std::string::npos);
}

// Sent as it is, the quote would end the filename value and the CR LF would start a header line of
// its own, "X: y.wav". The quote, CR and LF must arrive as %22, %0D and %0A, while the space and
// the colon stay as they are.
TEST_F(WhisperConnectorTest, FileNameCannotBreakOutOfItsHeaderLine) {
    write("flows/alpha/a\"b\r\nX: y.wav", "x");
    const Outcome result =
        whisper({{"a", VelkValue::string("a\"b\r\nX: y.wav")}}, std::nullopt, server_.url());
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    EXPECT_NE(server_.requests().at(0).body.find("; filename=\"a%22b%0D%0AX: y.wav\"\r\n"),
              std::string::npos);
}

// The escapes sit in raw strings, so the JSON reader decodes them and trimming has to work on the
// decoded text. It also removes U+3000, a space outside ASCII, but keeps the one between the
// words. An empty text is a success, not an error.
TEST_F(WhisperConnectorTest, ReplyText) {
    struct Case {
        std::string name;
        std::string reply;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"white space around the words", R"({"text":"\n\t Guten Tag \u3000\r\n","x":1})",
              "Guten Tag"},
             {"empty", R"({"text":""})", ""},
         }) {
        SCOPED_TRACE(c.name);
        reply_with(200, c.reply);
        const Outcome result = whisper_clip();
        ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
        EXPECT_EQ(result->value, VelkValue::string(c.text));
        EXPECT_EQ(result->record.output, VelkValue::string(c.text));
    }
}

// Only the record is shortened: of 600 characters it keeps 500 and an ellipsis, while the value
// handed on stays complete.
TEST_F(WhisperConnectorTest, LongTextsArePreviewedAndLargeRepliesRead) {
    reply_with(200, R"({"text":")" + std::string(600, 'w') + R"("})");
    const Outcome long_text = whisper_clip();
    ASSERT_TRUE(long_text.has_value()) << connector_error_text(long_text.error());
    EXPECT_EQ(long_text->record.output, VelkValue::string(std::string(500, 'w') + "…"));
    EXPECT_EQ(long_text->value, VelkValue::string(std::string(600, 'w')));

    // Replies are read up to 10 MiB, as by the other HTTP connectors.
    const std::string wrapping = R"({"text":""})";
    // The limit counts the whole body, not just the text. The wrapping takes 11 bytes, so 10485749
    // letters make a body of exactly 10485760 bytes, which is still accepted; one letter more is
    // refused.
    const std::size_t fitting = ten_mib - wrapping.size();
    reply_with(200, R"({"text":")" + std::string(fitting, 'w') + R"("})");
    const Outcome large_text = whisper_clip();
    ASSERT_TRUE(large_text.has_value()) << connector_error_text(large_text.error());
    EXPECT_EQ(large_text->value.as_string()->size(), fitting);

    reply_with(200, R"({"text":")" + std::string(fitting + 1, 'w') + R"("})");
    const Outcome too_large = whisper_clip();
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error(),
              io("Whisper-Antwort lesen: reply body larger than 10485760 bytes"));
}

// The process's peak resident size in KiB (VmHWM), or 0 when unknown.
long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The label is six characters long. stol skips the blanks after it and stops at the unit, so
    // only the number is read. Where the file cannot be opened, the loop ends at once and 0 is
    // returned.
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return 0;
}

// A reply without end, made up as it is sent, is cut off at the limit: the
// memory of the process grows by a few times the limit at most, never by the
// reply's size.
TEST_F(WhisperConnectorTest, EndlessReplyIsRefusedAtTheLimit) {
    // Sending stops here, so a client that failed to enforce the limit would still finish. At
    // about a hundred times the limit, holding the whole reply would far exceed the growth allowed
    // below.
    constexpr std::size_t one_gib = std::size_t{1} << 30;
    // A chunked reply announces no total length, so the client cannot refuse it from the headers
    // and must count the bytes while reading.
    test::LoopbackServer endless;
    endless.post("/inference", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/json", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= one_gib) {
                    sink.done();
                    return true;
                }
                // One static block serves every chunk. The server runs in the process being
                // measured, so its own buffers would count towards the peak too.
                static const std::string words(1024 * 1024, 'w');
                const std::string_view chunk =
                    offset == 0 ? std::string_view(R"({"text":")") : std::string_view(words);
                return sink.write(chunk.data(), chunk.size());
            });
    });
    ASSERT_NO_FATAL_FAILURE(endless.start());

    // "5" resets the peak to the present size, where the kernel allows it;
    // otherwise the comparison below is only looser.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = peak_resident_kib();
    const Outcome result =
        whisper({{"a", VelkValue::string("clips/clip.wav")}}, std::nullopt, endless.url());
    const long after = peak_resident_kib();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), io("Whisper-Antwort lesen: reply body larger than 10485760 bytes"));
    // A peak of 0 means unknown. Without this check, two unknown readings would differ by 0 and
    // the comparison below would pass without having measured anything.
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 100 * 1024) << "peak grew by " << (after - before) << " KiB";
}

// A boundary that occurs in the content would end a part early. The audio and the language must
// both be searched for it, and a near miss must not cause a change: in the last case the final
// character is missing, so the fixed boundary stays.
TEST_F(WhisperConnectorTest, ContentHoldingTheBoundaryGetsAnotherOne) {
    const std::string b(boundary);
    struct Case {
        std::string name;
        std::string audio;
        std::optional<std::string> language;
        bool fixed_boundary_kept;
    };
    const std::vector<Case> cases = {
        {"audio with a closing line", "RIFF\r\n--" + b + "--\r\nrest of the clip", std::nullopt,
         false},
        {"audio that is the boundary", b, "de", false},
        {"language with a boundary line", audio_bytes, "de\r\n--" + b + "\r\nx", false},
        {"audio with the boundary cut short", "\r\n--" + b.substr(0, b.size() - 1) + "\r\n",
         std::nullopt, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        write("flows/alpha/clips/held.wav", c.audio);
        const Outcome result =
            whisper({{"a", VelkValue::string("clips/held.wav")}}, c.language, server_.url());
        ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());

        const test::RecordedRequest sent = server_.requests().at(i);
        const std::string type_prefix = "multipart/form-data; boundary=";
        const std::string content_type = sent.header("Content-Type");
        ASSERT_TRUE(content_type.starts_with(type_prefix)) << content_type;
        // The boundary is taken from the header that was sent, since the replacement is not known
        // in advance. The expected body is then built with it, which ties header and body
        // together.
        const std::string used = content_type.substr(type_prefix.size());
        if (c.fixed_boundary_kept) {
            EXPECT_EQ(used, b);
        } else {
            EXPECT_NE(used, b);
            EXPECT_EQ(c.audio.find(used), std::string::npos);
            if (c.language) {
                EXPECT_EQ(c.language->find(used), std::string::npos);
            }
        }
        EXPECT_TRUE(used.starts_with(b)) << used;
        EXPECT_LE(used.size(), 70U) << used; // the longest boundary a form may have

        // As a form reader takes it apart: the file part runs from the end of
        // its header lines to the next delimiter line.
        const std::string head = "--" + used +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; "
                                 "filename=\"held.wav\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n";
        ASSERT_TRUE(sent.body.starts_with(head));
        // The search begins behind the part's header lines. Had the audio contained the delimiter,
        // the match would come too early and the piece cut out below would be shorter than the
        // audio.
        const std::size_t file_end = sent.body.find("\r\n--" + used, head.size());
        ASSERT_NE(file_end, std::string::npos);
        EXPECT_EQ(sent.body.substr(head.size(), file_end - head.size()), c.audio);

        std::string expected = head + c.audio + "\r\n";
        if (c.language)
            expected += "--" + used +
                        "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\n" +
                        *c.language + "\r\n";
        expected += "--" + used + "--\r\n";
        EXPECT_EQ(sent.body, expected);
    }
}

TEST_F(WhisperConnectorTest, FailingReplies) {
    const std::string endpoint = server_.url("/inference");
    struct Case {
        std::string name;
        int status;
        std::string body;
        ConnectorError error;
    };
    // The 500 reply carries a usable text and must fail all the same, so the status outranks the
    // body. A text of the wrong type, a missing one and a reply that is no object share one
    // message. For broken JSON the expected ending is taken from the parser itself.
    const std::vector<Case> cases = {
        {"server error", 500, R"({"text":"x"})",
         io("Whisper-Request an " + endpoint + ": " + endpoint + ": status code 500")},
        {"text a number", 200, R"({"text":42})", io("Whisper-Antwort ohne 'text'-Feld")},
        {"text null", 200, R"({"text":null})", io("Whisper-Antwort ohne 'text'-Feld")},
        {"no text", 200, R"({"result":"x"})", io("Whisper-Antwort ohne 'text'-Feld")},
        {"not an object", 200, R"(["x"])", io("Whisper-Antwort ohne 'text'-Feld")},
        {"not JSON", 200, "kaputt",
         io("Whisper-Antwort kein JSON: " + json::parse_json("kaputt").error().text())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reply_with(c.status, c.body);
        const Outcome result = whisper_clip();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
}

// The error text names the URL twice, and the password must be masked in both places.
TEST_F(WhisperConnectorTest, PasswordsInTheBaseUrlAreNotShown) {
    reply_with(500, R"({"text":"x"})");
    const std::string host = server_.url().substr(std::string_view("http://").size());
    const std::string shown = "http://anna:***@" + host + "/inference";
    struct Case {
        std::string base_url;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"HTTP://anna:S3cr3t@" + host,
         "Whisper-Request an " + shown + ": " + shown + ": status code 500"},
        {"http:/anna:S3cr3t@" + host,
         "Whisper-Request an " + shown + ": " + shown + ": status code 500"},
        {"http://anna:S3@cr3t@" + host, "Whisper-Request an <ungültige URL>: invalid URL: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base_url);
        const Outcome result =
            whisper({{"a", VelkValue::string("clips/clip.wav")}}, std::nullopt, c.base_url);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
        // Only the beginning is compared, because the reason following "invalid URL: " is left
        // open. The search below covers the rest of the text for the start of either password.
        EXPECT_TRUE(result.error().detail.starts_with(c.message)) << result.error().detail;
        EXPECT_EQ(result.error().detail.find("S3"), std::string::npos);
    }
}

TEST_F(WhisperConnectorTest, RefusalsBeforeAnythingIsSent) {
    struct Case {
        std::string name;
        Dict context;
        ConnectorError error;
    };
    // Problems with the key or with resolving the path are Config errors. A directory inside the
    // root resolves, fails only when it is read as audio, and is therefore an Io error. The
    // messages show the resolved path, so "../beta/other.wav" appears as flows/beta/other.wav.
    const std::vector<Case> cases = {
        {"audio key absent", {}, config("Context-Key 'a' fehlt")},
        {"audio not a String",
         {{"a", VelkValue::integer(3)}},
         config("Context-Key 'a' ist kein String-Pfad")},
        {"outside the flow root",
         {{"a", VelkValue::string("../beta/other.wav")}},
         config(expand("Pfad liegt außerhalb des Flow-Verzeichnisses: {tmp}/flows/beta/other.wav "
                       "(erlaubt: {tmp}/flows/alpha)"))},
        {"missing file",
         {{"a", VelkValue::string("clips/none.wav")}},
         config(expand("Pfad nicht auflösbar: {tmp}/flows/alpha/clips/none.wav "
                       "(No such file or directory (os error 2))"))},
        {"a directory",
         {{"a", VelkValue::string("clips")}},
         io(expand("Audio '{tmp}/flows/alpha/clips': Is a directory (os error 21)"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = whisper(c.context, std::nullopt, server_.url());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
    // One check after the loop covers all cases, since a request sent by any of them would still
    // be recorded here.
    EXPECT_TRUE(server_.requests().empty());
}

} // namespace
} // namespace velk
