#pragma once

// A cpp-httplib server on 127.0.0.1 for the tests of the network connectors.
// It listens on an ephemeral port, serves from a thread of its own, records
// every request that reaches one of its routes (method, path, headers, body
// bytes) before the route answers, and is stopped when it goes away.
//
// cpp-httplib parses multipart bodies instead of keeping their bytes; tests
// that must see such a body byte for byte use loopback_raw_server.hpp.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velk::test {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    httplib::Headers headers; // names compared without regard to case
    std::string body;

    [[nodiscard]] bool has_header(const std::string& name) const {
        return headers.find(name) != headers.end();
    }
    [[nodiscard]] std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

class LoopbackServer {
public:
    LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>(), "http") {}
    // An HTTPS server: pass an httplib::SSLServer and "https".
    LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme)
        : server_(std::move(server)), scheme_(std::move(scheme)) {
        server_->set_keep_alive_timeout(1);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    ~LoopbackServer() {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }

    // Routes are added before start().
    void get(const std::string& pattern, httplib::Server::Handler handler) {
        server_->Get(pattern, recorded(std::move(handler)));
    }
    void post(const std::string& pattern, httplib::Server::Handler handler) {
        server_->Post(pattern, recorded(std::move(handler)));
    }

    // Binds 127.0.0.1 on an ephemeral port and serves until destruction.
    void start() {
        ASSERT_TRUE(server_->is_valid());
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() is only heard once the accept loop runs.
        while (!server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // "{scheme}://127.0.0.1:{port}" followed by `path`.
    [[nodiscard]] std::string url(std::string_view path = "") const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    [[nodiscard]] std::vector<RecordedRequest> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server::Handler recorded(httplib::Server::Handler handler) {
        return [this, handler = std::move(handler)](const httplib::Request& request,
                                                    httplib::Response& response) {
            {
                const std::lock_guard lock(mutex_);
                requests_.push_back({request.method, request.path, request.headers, request.body});
            }
            handler(request, response);
        };
    }

    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

} // namespace velk::test
