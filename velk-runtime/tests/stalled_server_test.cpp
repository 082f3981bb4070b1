// The network connectors against servers on 127.0.0.1 that stop talking or
// hardly talk: a server that accepts and then sends nothing fails the call
// once the stall limit has passed without a byte, naming the URL and the
// wait; a server that answers slowly but steadily is read to the end as long
// as it finishes within the deadline; one that trickles on and on, or stays
// silent for longer than the deadline, fails the call at the deadline.

#include "connector_error_printer.hpp"
#include "http/http_client.hpp"
#include "loopback_raw_server.hpp"
#include "space_test_support.hpp"
#include "velk/runtime/connector_runtime.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velk {
namespace {

using Outcome = std::expected<ConnectorResult, ConnectorError>;
using namespace std::chrono_literals;

// Longer than any call of these tests takes, however busy the machine: only
// a call that never ends reaches it.
constexpr auto hang_deadline = 120s;

// Shortens one of the clients' time limits for one test.
template <std::chrono::seconds (*set)(std::chrono::seconds) noexcept>
class ClientLimit {
public:
    explicit ClientLimit(std::chrono::seconds limit) : before_(set(limit)) {}
    ClientLimit(const ClientLimit&) = delete;
    ClientLimit& operator=(const ClientLimit&) = delete;
    ~ClientLimit() { (void)set(before_); }

private:
    std::chrono::seconds before_;
};
using StallLimit = ClientLimit<&detail::http::set_stall_limit>;
using Deadline = ClientLimit<&detail::http::set_deadline>;

// Accepts every connection and serves it on a thread of its own with
// `serve` (given the connection and a flag that is set when the server
// stops); every connection stays open until the server stops.
class ScriptedServer {
public:
    using Script = std::function<void(int connection, const std::atomic<bool>& stopping)>;

    explicit ScriptedServer(Script serve) : serve_(std::move(serve)) {}
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    ~ScriptedServer() { stop(); }

    void start() {
        listener_ = test::listen_on_loopback(port_);
        ASSERT_TRUE(listener_) << "cannot listen on 127.0.0.1";
        acceptor_ = std::thread([this] { accept_all(); });
    }

    // Ends every connection; a client still waiting then sees them closed.
    void stop() {
        if (!acceptor_.joinable())
            return;
        stopping_ = true;
        ::shutdown(listener_.get(), SHUT_RDWR);
        acceptor_.join();
        const std::lock_guard lock(mutex_);
        for (const test::SocketFd& connection : connections_)
            ::shutdown(connection.get(), SHUT_RDWR);
        for (std::thread& worker : workers_)
            worker.join();
    }

    [[nodiscard]] std::string url(std::string_view user_info, std::string_view path) const {
        return "http://" + std::string(user_info) + "127.0.0.1:" + std::to_string(port_) +
               std::string(path);
    }

private:
    void accept_all() {
        while (!stopping_) {
            test::SocketFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection)
                continue;
            const int fd = connection.get();
            const std::lock_guard lock(mutex_);
            connections_.push_back(std::move(connection));
            workers_.emplace_back([this, fd] { serve_(fd, stopping_); });
        }
    }

    Script serve_;
    test::SocketFd listener_;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<test::SocketFd> connections_;
    std::vector<std::thread> workers_;
};

// Reads the request head (and whatever came with it).
std::string read_head(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

// Reads the request and sends nothing back, except to a GET of /half: the
// reply's head and 3 of its 10 bytes, and then nothing.
void stall(int connection, const std::atomic<bool>& /*stopping*/) {
    if (!read_head(connection).starts_with("GET /half "))
        return;
    const std::string part = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc";
    (void)::send(connection, part.data(), part.size(), MSG_NOSIGNAL);
}

// Reads the request and answers a GET of /silent with nothing; any other
// request gets the head of a reply of a million bytes and then one byte every
// 0.2 s, far faster than any stall limit, until the client gives up or the
// server stops.
void trickle(int connection, const std::atomic<bool>& stopping) {
    if (read_head(connection).starts_with("GET /silent "))
        return;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
    if (::send(connection, head.data(), head.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(head.size()))
        return;
    while (!stopping && ::send(connection, "x", 1, MSG_NOSIGNAL) == 1)
        // Pacing the reply, not waiting for anything.
        std::this_thread::sleep_for(200ms);
}

// The outcome of `call` run on a thread of its own; when it has not come
// back by the deadline, the test fails and the server is stopped to free it.
Outcome outcome_within_deadline(std::future<Outcome>& call, ScriptedServer& server) {
    if (call.wait_for(hang_deadline) != std::future_status::ready) {
        ADD_FAILURE() << "the call still waits on its server";
        server.stop();
    }
    return call.get();
}

class StalledServerTest : public test::TempTreeTest {
protected:
    void SetUp() override {
        TempTreeTest::SetUp();
        write("flows/alpha/clip.wav", "RIFF");
        space_.root = at("flows/alpha");
    }

    FlowSpace space_;
};

TEST_F(StalledServerTest, SilentServerFailsEachConnectorAfterTheStallLimit) {
    const StallLimit limit(1s);
    ScriptedServer server(stall);
    ASSERT_NO_FATAL_FAILURE(server.start());
    const std::string secret = "anna:geheim@";
    const std::string masked = "anna:***@";

    struct Case {
        std::string label;
        EffectCall call;
        Dict context;
        std::string shown_url;
        std::string request_words;
    };
    const auto get = [&](const std::string& path) {
        return Case{"http_call " + path,
                    effect::HttpCall{"u", "out", "get", std::nullopt, std::nullopt},
                    {{"u", VelkValue::string(server.url(secret, path))}},
                    server.url(masked, path),
                    "HTTP GET " + server.url(masked, path)};
    };
    std::vector<Case> cases = {
        get("/slow"),
        get("/half"),
        {"llm_call",
         effect::LlmCall{"p", "out", "m1", server.url(secret, "")},
         {{"p", VelkValue::string("Hallo")}},
         server.url(masked, "/v1/chat/completions"),
         "LLM-Request an " + server.url(masked, "/v1/chat/completions")},
        {"whisper",
         effect::Whisper{"a", "out", std::nullopt, server.url(secret, "")},
         {{"a", VelkValue::string("clip.wav")}},
         server.url(masked, "/inference"),
         "Whisper-Request an " + server.url(masked, "/inference")},
    };
    // The stall comes while the body is read.
    cases[1].request_words = "HTTP-Response lesen";

    // All at once: each waits out the same limit.
    std::vector<std::future<Outcome>> calls;
    for (const Case& c : cases)
        calls.push_back(std::async(std::launch::async, [&] {
            FsConnectorRuntime runtime(space_);
            return runtime.execute(c.call, VelkValue::dict(c.context));
        }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        const Outcome result = outcome_within_deadline(calls[i], server);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(),
                  (ConnectorError{ConnectorErrorKind::Io,
                                  cases[i].request_words + ": " + cases[i].shown_url +
                                      ": seit 1 s keine Daten, Verbindung abgebrochen"}));
    }
}

TEST_F(StalledServerTest, TricklingServerFailsEachConnectorAtTheDeadline) {
    // The stall limit stays far away: only the deadline can end these calls.
    const Deadline deadline(2s);
    ScriptedServer server(trickle);
    ASSERT_NO_FATAL_FAILURE(server.start());
    const std::string secret = "anna:geheim@";
    const std::string masked = "anna:***@";

    struct Case {
        std::string label;
        EffectCall call;
        Dict context;
        // What the connector says before the client's description.
        std::string words;
        std::string shown_url;
    };
    const auto get = [&](const std::string& path, const std::string& words) {
        return Case{"http_call " + path,
                    effect::HttpCall{"u", "out", "get", std::nullopt, std::nullopt},
                    {{"u", VelkValue::string(server.url(secret, path))}},
                    words,
                    server.url(masked, path)};
    };
    const std::vector<Case> cases = {
        get("/trickle", "HTTP-Response lesen"),
        // No reply at all, yet sooner than the stall limit.
        get("/silent", "HTTP GET " + server.url(masked, "/silent")),
        {"llm_call",
         effect::LlmCall{"p", "out", "m1", server.url(secret, "")},
         {{"p", VelkValue::string("Hallo")}},
         "LLM-Antwort lesen",
         server.url(masked, "/v1/chat/completions")},
        {"whisper",
         effect::Whisper{"a", "out", std::nullopt, server.url(secret, "")},
         {{"a", VelkValue::string("clip.wav")}},
         "Whisper-Antwort lesen",
         server.url(masked, "/inference")},
    };

    std::vector<std::future<Outcome>> calls;
    for (const Case& c : cases)
        calls.push_back(std::async(std::launch::async, [&] {
            FsConnectorRuntime runtime(space_);
            return runtime.execute(c.call, VelkValue::dict(c.context));
        }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        const Outcome result = outcome_within_deadline(calls[i], server);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(),
                  (ConnectorError{ConnectorErrorKind::Io,
                                  cases[i].words + ": " + cases[i].shown_url +
                                      ": nach 2 s nicht abgeschlossen, Verbindung abgebrochen"}));
    }
}

// A byte every 0.3 s, for well over the stall limit and the few seconds over
// which libcurl averages the speed it measures.
TEST(StalledServer, SlowButSteadyReplyIsReadToTheEnd) {
    const StallLimit limit(1s);
    const std::string body(25, 'x');
    ScriptedServer server([&](int connection, const std::atomic<bool>& stopping) {
        (void)read_head(connection);
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n";
        if (::send(connection, head.data(), head.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(head.size()))
            return;
        for (const char byte : body) {
            // Pacing the reply, not waiting for anything.
            std::this_thread::sleep_for(300ms);
            if (stopping || ::send(connection, &byte, 1, MSG_NOSIGNAL) != 1)
                return;
        }
    });
    ASSERT_NO_FATAL_FAILURE(server.start());

    std::future<Outcome> call = std::async(std::launch::async, [&] {
        FsConnectorRuntime runtime(FlowSpace{});
        return runtime.execute(
            effect::HttpCall{"u", "out", "GET", std::nullopt, std::nullopt},
            VelkValue::dict({{"u", VelkValue::string(server.url("", "/steady"))}}));
    });
    const Outcome result = outcome_within_deadline(call, server);
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    EXPECT_EQ(result->value, VelkValue::string(body));
}

} // namespace
} // namespace velk
