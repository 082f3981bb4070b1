// http_call against servers on 127.0.0.1: what goes out, how statuses,
// redirects and reply bodies come back, and what is refused before anything
// is sent.

#include "connector_error_printer.hpp"
#include "http/request_url.hpp"
#include "loopback_raw_server.hpp"
#include "loopback_server.hpp"
#include "velk/runtime/connector_runtime.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velk {
namespace {

using namespace std::string_literals;
using Outcome = std::expected<ConnectorResult, ConnectorError>;

// Equals 10 * 1024 * 1024. The limit test writes the same number as text in its expected message,
// so the two have to change together.
constexpr std::size_t ten_mib = 10'485'760;

// "Grüße, entpackt\n" compressed with gzip.
constexpr unsigned char gzipped_text[] = {
    0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x73, 0x2f, 0x3a,
    0xbc, 0xe7, 0xf0, 0xfc, 0x54, 0x1d, 0x85, 0xd4, 0xbc, 0x92, 0x82, 0xc4, 0xe4,
    0xec, 0x12, 0x2e, 0x00, 0xc1, 0x2a, 0x67, 0x4c, 0x12, 0x00, 0x00, 0x00};

// Counts pieces, not bytes: repeated("ä", 500) is 500 characters but 1000 bytes in UTF-8. Zero
// times gives an empty string.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text.append(piece);
    return text;
}

// Runs one HttpCall effect on a runtime made for this call alone, so nothing carries over from one
// call to the next. The effect names the context key "u" for the URL, so a caller has to put its
// URL there. The body stays in the context too, and body_key only says under which key to find it.
Outcome http_call(const std::string& method, Dict context,
                  std::optional<std::string> body_key = std::nullopt,
                  std::optional<std::string> content_type = std::nullopt) {
    FsConnectorRuntime runtime(FlowSpace{});
    return runtime.execute(
        effect::HttpCall{"u", "out", method, std::move(body_key), std::move(content_type)},
        VelkValue::dict(std::move(context)));
}

// The context holds nothing but the URL and no body key is passed, which is enough for a GET.
Outcome get(const std::string& url) {
    return http_call("GET", {{"u", VelkValue::string(url)}});
}

// Builds the expected error with its kind, so that a test comparing whole errors pins the exact
// text as well as the Io classification.
ConnectorError io(std::string message) {
    return {ConnectorErrorKind::Io, std::move(message)};
}

// Counterpart of io() for calls refused because of their arguments: an unsupported method, or a
// context value that is absent or has the wrong type.
ConnectorError config(std::string message) {
    return {ConnectorErrorKind::Config, std::move(message)};
}

// GoogleTest builds a new fixture for each test, so each one has its own server and its own
// request log. The tests that count requests or expect an empty log depend on this.
class HttpConnectorTest : public ::testing::Test {
protected:
    // Registers the routes first and starts the server last, so no request can meet a half-filled
    // route table. A fatal failure in SetUp keeps the test body from running.
    void SetUp() override {
        using httplib::Request;
        using httplib::Response;
        server_.get("/echo",
                    [](const Request&, Response& res) { res.set_content("hallo", "text/plain"); });
        server_.post("/echo", [](const Request&, Response& res) {
            res.set_content("posted", "text/plain");
        });
        // The digits in the path become the status, so /status/404 answers 404. The text goes out
        // with whatever status was asked for, which lets a test see whether the body is handed on.
        server_.get(R"(/status/(\d+))", [](const Request& req, Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("body of a failed status", "text/plain");
        });
        server_.post(R"(/status/(\d+))", [](const Request& req, Response& res) {
            res.status = std::stoi(req.matches[1]);
        });
        // /hop/n answers after n redirects.
        server_.get(R"(/hop/(\d+))", [](const Request& req, Response& res) {
            // /hop/2 leads to /hop/1 and then to /hop/0, which answers. A chain from n therefore
            // costs n redirects and n + 1 requests.
            const int left = std::stoi(req.matches[1]);
            if (left == 0)
                res.set_content("arrived", "text/plain");
            else
                res.set_redirect("/hop/" + std::to_string(left - 1));
        });
        server_.get("/moved",
                    [](const Request&, Response& res) { res.set_redirect("/status/404"); });
        // Leaves HTTP through the Location header, a target that the check of the starting URL
        // cannot see.
        server_.get("/to-file", [](const Request&, Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        server_.get("/gzip", [](const Request&, Response& res) {
            res.set_header("Content-Encoding", "gzip");
            // The length is passed explicitly because the compressed data contains zero bytes.
            // Read as a C string it would end after the first three bytes.
            res.set_content(reinterpret_cast<const char*>(gzipped_text), sizeof gzipped_text,
                            "application/octet-stream");
        });
        server_.get("/no-content", [](const Request&, Response& res) { res.status = 204; });
        // Sends exactly the number of bytes named in the path, so a test can hit the size limit
        // and the byte after it.
        server_.get(R"(/bytes/(\d+))", [](const Request& req, Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'a'),
                            "application/octet-stream");
        });
        // A body without end: only the client's limit stops it (64 MiB at most).
        server_.get("/endless", [](const Request&, Response& res) {
            // A chunked reply announces no total length, so the client can notice an oversized
            // body only by counting what arrives. The /bytes route covers the case where the
            // length is known in advance.
            res.set_chunked_content_provider("application/octet-stream",
                                             [](std::size_t offset, httplib::DataSink& sink) {
                                                 // The offset is the amount sent so far. Ending after
                                                 // 64 chunks of 1 MiB makes a client without a limit
                                                 // finish with a wrong result instead of hanging the
                                                 // test.
                                                 if (offset >= 64 * 1024 * 1024) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 const std::string chunk(1024 * 1024, 'x');
                                                 // Once the client has closed the connection the
                                                 // write fails, and returning that result ends the
                                                 // provider early.
                                                 return sink.write(chunk.data(), chunk.size());
                                             });
        });
        server_.get("/invalid-utf8", [](const Request&, Response& res) {
            // The literal is split because a hex escape takes every hex digit that follows it, and
            // "b" is one: "\xffb" would be a single escape. The last two bytes begin a three-byte
            // UTF-8 character that never ends.
            res.set_content("a\xff"
                            "b\xe2\x82",
                            "application/octet-stream");
        });
        // n times "ä": two bytes per character.
        server_.get(R"(/umlauts/(\d+))", [](const Request& req, Response& res) {
            // Lets the preview test tell a limit in characters from one in bytes, since the two
            // differ by a factor of two here.
            res.set_content(repeated("ä", std::stoul(req.matches[1])), "text/plain");
        });
        ASSERT_NO_FATAL_FAILURE(server_.start());
    }

    test::LoopbackServer server_;
};

// URL and body are valid in these cases, so the method is the one thing left to refuse. The
// message shows it in upper case, with ASCII letters alone converted: "gét" is reported as "GéT".
TEST_F(HttpConnectorTest, OnlyGetAndPostAreSpoken) {
    struct Case {
        std::string method;
        std::string named;
    };
    for (const Case& c : std::vector<Case>{
             {"PUT", "PUT"}, {"put", "PUT"}, {"Delete", "DELETE"}, {"gét", "GéT"}, {"", ""}}) {
        SCOPED_TRACE(c.method);
        const Outcome result = http_call(
            c.method,
            {{"u", VelkValue::string(server_.url("/echo"))}, {"b", VelkValue::string("x")}}, "b");
        // Stops the test here if the call succeeded, because reading error() from an expected that
        // holds a value is undefined behaviour.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(),
                  config("Methode '" + c.named + "' nicht unterstützt (nur GET/POST)"));
    }
    // The refusal has to come before the connection; an error produced after contacting the server
    // would leave an entry in this log.
    EXPECT_TRUE(server_.requests().empty());
}

// Pins the order of the checks as well as their texts. The URL comes before the method: "put" with
// an integer as URL complains about the URL, not about PUT.
TEST_F(HttpConnectorTest, ArgumentRefusals) {
    struct Case {
        std::string name;
        std::string method;
        Dict context;
        std::optional<std::string> body_key;
        ConnectorError error;
    };
    const VelkValue url = VelkValue::string(server_.url("/echo"));
    // A missing key and a value of the wrong type give different messages. A template text does
    // not count as a String body, although it is built from text as well.
    const std::vector<Case> cases = {
        {"URL key absent", "GET", {}, std::nullopt, config("Context-Key 'u' fehlt")},
        {"URL value before the method",
         "put",
         {{"u", VelkValue::integer(1)}},
         std::nullopt,
         config("Context-Key 'u' ist keine String-URL")},
        {"POST without body key",
         "POST",
         {{"u", url}},
         std::nullopt,
         config("POST braucht 'body' (body_key)")},
        {"body key absent", "POST", {{"u", url}}, "b", config("Context-Key 'b' fehlt")},
        {"body not a String",
         "POST",
         {{"u", url}, {"b", VelkValue::template_text("x")}},
         "b",
         config("Context-Key 'b' ist kein String-Body")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = http_call(c.method, c.context, c.body_key);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_TRUE(server_.requests().empty());
}

// Sets an environment variable for the scope and restores it after.
class ScopedEnv {
public:
    // Copies the old value before setting the new one, since setenv may invalidate the pointer
    // that getenv returned. The name is kept as a bare pointer, so it must outlive the object; the
    // string literals used here do.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* before = std::getenv(name))
            before_ = before;
        ::setenv(name, value.c_str(), 1);
    }
    // A copy would restore the variable a second time, possibly after someone else has changed it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        // An empty optional means the variable did not exist before, and it is then removed rather
        // than set to an empty value, which programs may treat differently.
        if (before_)
            ::setenv(name_, before_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> before_;
};

TEST_F(HttpConnectorTest, ProxiesOfTheEnvironmentAreIgnored) {
    // Nothing listens on this port, so a request sent through the proxy would fail to connect.
    // Getting "hallo" back shows that the request went straight to the server.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port());
    const ScopedEnv http_proxy("http_proxy", nowhere);
    const ScopedEnv all_proxy("ALL_PROXY", nowhere);
    const ScopedEnv no_proxy("NO_PROXY", "");
    const Outcome result = get(server_.url("/echo"));
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    EXPECT_EQ(result->value, VelkValue::string("hallo"));
}

// The message names the requested URL first and the URL that gave the status second. For /moved
// these differ: "HTTP GET …/moved: …/status/404: status code 404 (redirected from …/moved)".
// Without a redirect the same URL appears twice.
TEST_F(HttpConnectorTest, StatusFailuresNameTheFinalUrl) {
    const std::string base = server_.url();
    struct Case {
        std::string method;
        std::string path;
        std::string description;
    };
    for (const Case& c : std::vector<Case>{
             {"GET", "/status/404", base + "/status/404: status code 404"},
             {"POST", "/status/500", base + "/status/500: status code 500"},
             {"GET", "/status/400", base + "/status/400: status code 400"},
             {"GET", "/moved",
              base + "/status/404: status code 404 (redirected from " + base + "/moved)"},
         }) {
        SCOPED_TRACE(c.path);
        // The body key is passed for the GET cases too, which is harmless because GET does not
        // read it.
        const Outcome result = http_call(
            c.method, {{"u", VelkValue::string(base + c.path)}, {"b", VelkValue::string("")}}, "b");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(),
                  io("HTTP " + c.method + " " + base + c.path + ": " + c.description));
    }
    // Every status below 400 succeeds.
    const Outcome ok = get(base + "/status/399");
    ASSERT_TRUE(ok.has_value()) << connector_error_text(ok.error());
    // 399 is the last status before the failing range. The reply has no Location header, so there
    // is nothing to follow and its body becomes the value.
    EXPECT_EQ(ok->value, VelkValue::string("body of a failed status"));
}

TEST_F(HttpConnectorTest, PasswordsInUrlsAreNotShown) {
    // Cuts off the scheme so that user name and password can be put between it and the host.
    const std::string host = server_.url().substr(std::string_view("http://").size());
    const std::string secret_url = "http://anna:geheim@" + host;
    const Outcome failed = get(secret_url + "/status/404");
    ASSERT_FALSE(failed.has_value());
    const std::string shown = "http://anna:***@" + host + "/status/404";
    // The URL occurs twice in a status failure, once as requested and once as the final address,
    // and both have to be masked.
    EXPECT_EQ(failed.error(), io("HTTP GET " + shown + ": " + shown + ": status code 404"));

    const Outcome ok = get(secret_url + "/echo");
    ASSERT_TRUE(ok.has_value()) << connector_error_text(ok.error());
    // A successful call writes the URL into its record, a second way out for the password besides
    // the error message.
    EXPECT_EQ(ok->record.input, VelkValue::string("GET http://anna:***@" + host + "/echo"));
}

// Every form in which libcurl takes a password from the URL, and forms it
// cannot parse: the password shows neither in a message nor in the record.
TEST_F(HttpConnectorTest, PasswordsInEveryUrlFormAreNotShown) {
    const std::string secret = "S3cr3t";
    const std::string host = server_.url().substr(std::string_view("http://").size());
    // Masked output is rebuilt from the parsed URL, so several spellings share this one form.
    const std::string masked = "http://anna:***@" + host;
    struct Case {
        std::string url;                  // the path is appended
        std::optional<std::string> shown; // likewise; none: not parsable
    };
    const std::vector<Case> cases = {
        {"http://anna:" + secret + "@" + host, masked},
        {"http:/anna:" + secret + "@" + host, masked},
        {"http:///anna:" + secret + "@" + host, masked},
        {"HTTP://anna:" + secret + "@" + host, masked},
        {"http://anna:" + secret + ":x;y@" + host, masked},
        {"http://anna:@" + host, masked},
        {"http://:" + secret + "@" + host, "http://:***@" + host},
        {"http:anna:" + secret + "@" + host, std::nullopt},
        {"http://anna:" + secret + "@x@" + host, std::nullopt},
        {"http://anna:" + secret + "@" + host + " ", std::nullopt},
    };
    for (const Case& c : cases) {
        // One path succeeds and one fails, so each parsable URL is checked in the record as well
        // as in the error.
        for (const std::string path : {"/echo?q=1", "/status/404"}) {
            const std::string url = c.url + path;
            SCOPED_TRACE(url);
            const Outcome result = get(url);
            if (!c.shown) {
                ASSERT_FALSE(result.has_value());
                // A URL that cannot be parsed gives no way to tell where its password lies, so a
                // fixed placeholder replaces it entirely.
                EXPECT_TRUE(result.error().detail.starts_with("HTTP GET <ungültige URL>: "))
                    << result.error().detail;
                // Only the start of the message is pinned above, so the whole text is searched for
                // the password, including the reason after the placeholder.
                EXPECT_EQ(result.error().detail.find(secret), std::string::npos);
                continue;
            }
            const std::string shown = *c.shown + path;
            if (path == "/echo?q=1") {
                ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
                EXPECT_EQ(result->record.input, VelkValue::string("GET " + shown));
            } else {
                ASSERT_FALSE(result.has_value());
                EXPECT_EQ(result.error(),
                          io("HTTP GET " + shown + ": " + shown + ": status code 404"));
            }
        }
    }
}

TEST_F(HttpConnectorTest, PasswordInARedirectTargetIsNotShown) {
    const std::string host = server_.url().substr(std::string_view("http://").size());
    test::LoopbackServer redirecting;
    // The handler holds host by reference and runs on the server's side. This works because host
    // is declared before the server and so is destroyed after it.
    redirecting.get("/away", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://bob:S3cr3t@" + host + "/status/404");
    });
    ASSERT_NO_FATAL_FAILURE(redirecting.start());
    const Outcome result = get(redirecting.url("/away"));
    ASSERT_FALSE(result.has_value());
    // The password comes from the Location header and not from the flow. The final URL is
    // therefore masked in its own right, while the two mentions of the starting URL stay as
    // written.
    EXPECT_EQ(result.error(), io("HTTP GET " + redirecting.url("/away") + ": http://bob:***@" +
                                 host + "/status/404: status code 404 (redirected from " +
                                 redirecting.url("/away") + ")"));
}

// Calls the masking function directly, without a server or a request, so hosts that do not exist
// can be used.
TEST(DisplayUrl, PasswordsAreMaskedAndEverythingElseStays) {
    using velk::detail::http::display_url;
    struct Case {
        std::string url;
        std::string shown;
    };
    const std::vector<Case> cases = {
        // Nothing to hide: as written, also where libcurl would normalise.
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"HTTP://Host/a b", "HTTP://Host/a b"},
        {"http://anna@h/x", "http://anna@h/x"},
        {"http://h/p@q:r?s@t#u@v", "http://h/p@q:r?s@t#u@v"},
        {"", ""},
        {"/v1/chat/completions", "/v1/chat/completions"},
        {"http://", "http://"},
        // A password in any form libcurl reads one from.
        {"http://u:pw@h", "http://u:***@h/"},
        {"http:/u:pw@h", "http://u:***@h/"},
        {"http:///u:pw@h/p", "http://u:***@h/p"},
        {"HTTP://u:pw@h", "http://u:***@h/"},
        {"http://u:pw@h:81/p?q#f", "http://u:***@h:81/p?q#f"},
        {"http://u:p:w;x@h/?a@b", "http://u:***@h/?a@b"},
        {"http://:pw@h", "http://:***@h/"},
        {"http://u:@h", "http://u:***@h/"},
        {"ftp://u:pw@[::1]:21/f", "ftp://u:***@[::1]:21/f"},
        // Not parsable, with an "@": not shown at all.
        {"http:u:pw@h", "<ungültige URL>"},
        {"http://u:p@w@h", "<ungültige URL>"},
        {"http://u:pw@h x", "<ungültige URL>"},
        {" http://u:pw@h", "<ungültige URL>"},
        {"http:\\\\u:pw@h", "<ungültige URL>"},
        {"http://u:pw\0x@h"s, "<ungültige URL>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(display_url(c.url), c.shown);
    }
}

TEST_F(HttpConnectorTest, FollowsFiveRedirectsButNotSix) {
    // Asks for /hop/5 down to /hop/0: five redirects and six requests.
    const Outcome five = get(server_.url("/hop/5"));
    ASSERT_TRUE(five.has_value()) << connector_error_text(five.error());
    EXPECT_EQ(five->value, VelkValue::string("arrived"));

    // Asks for /hop/6 down to /hop/1, whose answer would be the sixth redirect. That makes six
    // requests again, so the log holds twelve after both calls, and a thirteenth would mean that
    // /hop/0 was fetched.
    const std::string six = server_.url("/hop/6");
    const Outcome result = get(six);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
    EXPECT_TRUE(result.error().detail.starts_with("HTTP GET " + six + ": "))
        << result.error().detail;
    // The exact wording is left open; the message just has to say that redirects were the cause.
    EXPECT_NE(result.error().detail.find("redirect"), std::string::npos) << result.error().detail;
    // The sixth redirect is not followed.
    EXPECT_EQ(server_.requests().size(), 6 + 6u);
}

TEST_F(HttpConnectorTest, RedirectToAnotherSchemeFails) {
    // The failure is reported under the URL the flow gave, since that is the one its author can
    // recognise. The refused scheme has to appear in the reason.
    const std::string url = server_.url("/to-file");
    const Outcome result = get(url);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
    EXPECT_TRUE(result.error().detail.starts_with("HTTP GET " + url + ": "))
        << result.error().detail;
    EXPECT_NE(result.error().detail.find("file"), std::string::npos) << result.error().detail;
}

TEST_F(HttpConnectorTest, UnusableUrlsFailBeforeAnyConnection) {
    struct Case {
        std::string url;
        std::string description_start;
    };
    for (const Case& c : std::vector<Case>{
             {"file:///etc/hostname", "unsupported URL scheme 'file'"},
             {"ftp://127.0.0.1/x", "unsupported URL scheme 'ftp'"},
             {"gopher://127.0.0.1/x", "unsupported URL scheme 'gopher'"},
             {"", "invalid URL: empty"},
             {"/v1/chat/completions", "invalid URL: "},
             {"http://", "invalid URL: "},
         }) {
        SCOPED_TRACE(c.url);
        const Outcome result = get(c.url);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
        EXPECT_TRUE(
            result.error().detail.starts_with("HTTP GET " + c.url + ": " + c.description_start))
            << result.error().detail;
    }
}

// A line break would let the flow add headers of its own choosing.
TEST_F(HttpConnectorTest, ContentTypeWithALineBreakIsNotSent) {
    const std::string url = server_.url("/echo");
    const Outcome result =
        http_call("POST", {{"u", VelkValue::string(url)}, {"b", VelkValue::string("x")}}, "b",
                  "text/plain\r\nAuthorization: Basic eDp5");
    ASSERT_FALSE(result.has_value());
    // The message states the reason without repeating the value, so the line break does not end up
    // in the error text either.
    EXPECT_EQ(result.error(), io("HTTP POST " + url +
                                 ": invalid Content-Type value: it contains a line break or NUL"));
    // The request is given up as a whole; sending it with a shortened or default type would leave
    // an entry here.
    EXPECT_TRUE(server_.requests().empty());
}

// Three ways in which the value differs from the plain bytes of a normal reply. Gzip is unpacked,
// a 204 without a body is a success with an empty string, and invalid UTF-8 is replaced: the lone
// 0xff and the unfinished two-byte sequence become one U+FFFD apiece.
TEST_F(HttpConnectorTest, ReplyBodies) {
    struct Case {
        std::string path;
        std::string value;
    };
    for (const Case& c : std::vector<Case>{
             {"/gzip", "Grüße, entpackt\n"},
             {"/no-content", ""},
             {"/invalid-utf8", "a\uFFFDb\uFFFD"},
         }) {
        SCOPED_TRACE(c.path);
        const Outcome result = get(server_.url(c.path));
        ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
        EXPECT_EQ(result->value, VelkValue::string(c.value));
        EXPECT_EQ(result->record.output, VelkValue::string(c.value));
    }
}

TEST_F(HttpConnectorTest, ReplyBodiesAreLimitedToTenMebibytes) {
    // A body of exactly the limit still passes; the next call sends one byte more and fails.
    const Outcome full = get(server_.url("/bytes/" + std::to_string(ten_mib)));
    ASSERT_TRUE(full.has_value()) << connector_error_text(full.error());
    EXPECT_EQ(full->value.as_string()->size(), ten_mib);

    // Names reading the reply as the failed step and gives no URL, unlike errors from before the
    // reply has begun.
    const ConnectorError too_long =
        io("HTTP-Response lesen: reply body larger than 10485760 bytes");
    const Outcome one_more = get(server_.url("/bytes/" + std::to_string(ten_mib + 1)));
    ASSERT_FALSE(one_more.has_value());
    EXPECT_EQ(one_more.error(), too_long);
    // A body without end is cut off at the limit, not gathered.
    const Outcome endless = get(server_.url("/endless"));
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error(), too_long);
}

// The limit counts characters: 500 times "ä" is 1000 bytes and stays whole. With 501 the record
// keeps 500 and adds "…", while the value handed to the flow keeps all 501.
TEST_F(HttpConnectorTest, OutputIsAPreviewOfFiveHundredCharacters) {
    const std::string five_hundred = repeated("ä", 500);
    const Outcome exact = get(server_.url("/umlauts/500"));
    ASSERT_TRUE(exact.has_value()) << connector_error_text(exact.error());
    EXPECT_EQ(exact->record.output, VelkValue::string(five_hundred));

    const Outcome longer = get(server_.url("/umlauts/501"));
    ASSERT_TRUE(longer.has_value()) << connector_error_text(longer.error());
    EXPECT_EQ(longer->record.output, VelkValue::string(five_hundred + "…"));
    EXPECT_EQ(longer->value, VelkValue::string(repeated("ä", 501)));
}

// On the bare server, which keeps every header line as sent (an empty
// Content-Type included).
TEST(HttpConnector, SendsTheRequestAsTheFlowGivesIt) {
    // The answer depends on the method that arrived, so the returned value also shows which one
    // was sent.
    test::RawLoopbackServer server([](const test::RecordedRequest& request) {
        return test::raw_reply(200, "text/plain", request.method == "GET" ? "hallo" : "posted");
    });
    ASSERT_NO_FATAL_FAILURE(server.start());
    struct Case {
        std::string name;
        std::string method;
        std::optional<std::string> body_key;
        std::optional<std::string> content_type;
        std::string body; // at the key "b"
        std::string sent_method;
        std::optional<std::string> sent_content_type; // none: no such header
        std::string sent_body;
        std::string value;
    };
    const std::string large(2 * 1024 * 1024, 'x'); // big enough for libcurl to want "Expect"
    // Covers what may be changed on the way and what may not. The method is turned to upper case,
    // and a missing type becomes application/json. Bodies go out byte for byte, including the NUL
    // in "Grüße\r\n\0x"; the s suffix keeps the bytes from that NUL on. For GET the key "missing"
    // is absent from the context, which would be an error for POST.
    const std::vector<Case> cases = {
        {"GET ignores body key and type", "get", "missing", "text/plain", "", "GET", std::nullopt,
         "", "hallo"},
        {"POST with the default type", "Post", "b", std::nullopt, R"({"a":1})", "POST",
         "application/json", R"({"a":1})", "posted"},
        {"POST with a given type", "POST", "b", "text/plain; charset=utf-8", "Grüße\r\n\0x"s,
         "POST", "text/plain; charset=utf-8", "Grüße\r\n\0x"s, "posted"},
        {"POST with an empty type and body", "post", "b", "", "", "POST", "", "", "posted"},
        {"large POST", "POST", "b", "application/octet-stream", large, "POST",
         "application/octet-stream", large, "posted"},
    };
    const std::string url = server.url("/echo");
    // The index is needed because one server serves all cases and its log grows: case i must be
    // request i + 1. A retry or an extra request would break the count.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Outcome result =
            http_call(c.method, {{"u", VelkValue::string(url)}, {"b", VelkValue::string(c.body)}},
                      c.body_key, c.content_type);
        ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
        EXPECT_EQ(result->value, VelkValue::string(c.value));
        EXPECT_EQ(result->record.effect, "http_call");
        EXPECT_FALSE(result->record.error.has_value());
        // The record shows the method as sent, so "get" appears as "GET", followed by the URL.
        EXPECT_EQ(result->record.input, VelkValue::string(c.sent_method + " " + url));
        EXPECT_EQ(result->record.output, VelkValue::string(c.value));

        const std::vector<test::RecordedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), i + 1);
        const test::RecordedRequest& sent = requests.back();
        EXPECT_EQ(sent.method, c.sent_method);
        EXPECT_EQ(sent.path, "/echo");
        // Presence is checked apart from the value, because a header sent without a value and a
        // header not sent at all are different expectations here.
        EXPECT_EQ(sent.has_header("Content-Type"), c.sent_content_type.has_value());
        if (c.sent_content_type) {
            EXPECT_EQ(sent.header("Content-Type"), *c.sent_content_type);
        }
        EXPECT_EQ(sent.header("Accept-Encoding"), "gzip");
        // libcurl adds "Expect: 100-continue" to large uploads by itself and then waits for the
        // server's consent, so the connector has to suppress it. The large POST is the case that
        // would show it.
        EXPECT_FALSE(sent.has_header("Expect"));
        EXPECT_FALSE(sent.has_header("Authorization"));
        EXPECT_EQ(sent.body, c.sent_body);
    }
}

// Failures once the reply's head has arrived belong to reading the body.
TEST(HttpConnector, BrokenReplyBodiesAreReadFailures) {
    test::RawLoopbackServer server([](const test::RecordedRequest& request) -> std::string {
        // Promises 100 bytes, sends five and closes. The client must not take the partial "short"
        // for a complete body.
        if (request.path == "/cut-short")
            return "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort";
        // The head announces gzip but plain text follows, so the transfer works and the decoding
        // fails.
        return "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n"
               "Connection: close\r\n\r\nnot gzip at all";
    });
    ASSERT_NO_FATAL_FAILURE(server.start());
    for (const std::string path : {"/cut-short", "/bad-gzip"}) {
        SCOPED_TRACE(path);
        const Outcome result = get(server.url(path));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
        // This start separates the two failures from those that begin with "HTTP GET" and the URL,
        // although the status was 200 and the connection had worked.
        EXPECT_TRUE(result.error().detail.starts_with("HTTP-Response lesen: "))
            << result.error().detail;
    }
}

TEST(HttpConnector, ClosedPortIsAnIoFailure) {
    // Takes a port on which nothing listens, so the connection is refused at once and no timeout
    // has to be waited for.
    const std::string url =
        "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/";
    const Outcome result = get(url);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
    EXPECT_TRUE(result.error().detail.starts_with("HTTP GET " + url + ": Couldn't connect"))
        << result.error().detail;
}

// OpenSSL objects must go back through their own free functions; the default delete of unique_ptr
// would be wrong for them.
struct KeyFree {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};

// A fresh P-256 key and a certificate for 127.0.0.1 that signs itself.
struct SelfSigned {
    std::unique_ptr<EVP_PKEY, KeyFree> key;
    std::unique_ptr<X509, CertificateFree> certificate;
};

// Returns two null pointers when creating or signing fails, so the caller has to check before use.
// On success the caller owns both objects.
SelfSigned make_self_signed() {
    SelfSigned made;
    made.key.reset(EVP_EC_gen("P-256"));
    made.certificate.reset(X509_new());
    if (!made.key || !made.certificate)
        return {};
    // A borrowed pointer for the calls below; ownership stays with made.certificate.
    X509* cert = made.certificate.get();
    // X.509 counts versions from zero, so 2 stands for version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The certificate is valid from an hour ago until an hour from now. Its dates are thus in
    // order, and what remains to object to is that nobody trusted has signed it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, made.key.get());
    // This name belongs to the certificate. Adding an entry changes the certificate in place, and
    // the pointer must not be freed.
    X509_NAME* name = X509_get_subject_name(cert);
    // The first -1 lets OpenSSL measure the text itself, the second appends the entry at the end,
    // and 0 makes it a component of its own.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(cert, name);
    // Signing comes last because the signature covers the fields set above; a later change would
    // invalidate it. X509_sign returns the signature's size, or zero on failure.
    if (X509_sign(cert, made.key.get(), EVP_sha256()) == 0)
        return {};
    return made;
}

TEST(HttpConnector, ServerCertificatesAreVerified) {
    const SelfSigned credentials = make_self_signed();
    ASSERT_TRUE(credentials.certificate && credentials.key);
    // The server takes its own references to both.
    test::LoopbackServer server(
        std::make_unique<httplib::SSLServer>(credentials.certificate.get(), credentials.key.get()),
        "https");
    server.get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    ASSERT_NO_FATAL_FAILURE(server.start());

    // The URL starts with "https", the scheme given to the server above, so the client begins with
    // a TLS handshake.
    const std::string url = server.url("/");
    const Outcome result = get(url);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
    EXPECT_TRUE(result.error().detail.starts_with("HTTP GET " + url + ": "))
        << result.error().detail;
    EXPECT_NE(result.error().detail.find("certificate"), std::string::npos)
        << result.error().detail;
    // The client breaks off during the handshake, before it sends a request, so neither the path
    // nor any header reaches the unverified server.
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace velk
