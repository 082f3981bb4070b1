/*
 * Gives a test a small HTTP server built directly on sockets. Free functions open a listening
 * socket on loopback, find a port with no listener and format a reply, while a class runs the
 * accept loop on its own thread. Each complete request is parsed, stored under a mutex, passed to
 * the test's callback and answered with whatever bytes the callback returns. A test calls start()
 * before url(), since the port is known only then, and reads the stored requests from its own
 * thread.
 */
#pragma once

// A bare HTTP/1.1 server on 127.0.0.1 for tests that must see a request body
// byte for byte whatever its Content-Type (cpp-httplib takes multipart bodies
// apart). One connection at a time: it reads the request head and a
// Content-Length body, records them, writes the reply the test chose and
// closes the connection.

#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velk::test {

// A socket descriptor, closed on destruction.
class SocketFd {
public:
    SocketFd() noexcept = default;
    explicit SocketFd(int fd) noexcept : fd_(fd) {}
    SocketFd(SocketFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // The swap hands the old descriptor to `other`, whose destructor closes it.
    SocketFd& operator=(SocketFd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~SocketFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] explicit operator bool() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A listening socket on 127.0.0.1 with an ephemeral port.
inline SocketFd listen_on_loopback(int& port) {
    SocketFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return {};
    sockaddr_in address{};
    // The zeroed sin_port makes bind() pick a free port; getsockname() then writes that choice
    // back into `address`.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), 16) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    port = ntohs(address.sin_port);
    return socket;
}

// A port on 127.0.0.1 that nothing listens on: bound once, then released.
inline int closed_loopback_port() {
    // Stays 0 if listening fails. The returned SocketFd is a temporary, so the port is released
    // before the return.
    int port = 0;
    (void)listen_on_loopback(port);
    return port;
}

// "HTTP/1.1 {status} X" with Content-Type, Content-Length and the body.
inline std::string raw_reply(int status, std::string_view content_type, std::string_view body) {
    // For 200, "text/plain" and "hi", the length line reads "Content-Length: 2" and the text ends
    // in a blank line and "hi".
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: ";
    reply.append(content_type);
    reply += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    reply.append(body);
    return reply;
}

class RawLoopbackServer {
public:
    // Given each request, answers the reply's bytes.
    using Responder = std::function<std::string(const RecordedRequest&)>;

    explicit RawLoopbackServer(Responder responder) : responder_(std::move(responder)) {}
    // The serving thread holds `this`, so the object must stay where it is.
    RawLoopbackServer(const RawLoopbackServer&) = delete;
    RawLoopbackServer& operator=(const RawLoopbackServer&) = delete;

    ~RawLoopbackServer() {
        if (thread_.joinable()) {
            // Set before the shutdown so that the loop finds it true once accept4() fails.
            stopping_ = true;
            // Wakes the blocked accept() with an error.
            ::shutdown(listener_.get(), SHUT_RDWR);
            // Joined here because serve() uses mutex_ and requests_, which are destroyed before
            // thread_.
            thread_.join();
        }
    }

    void start() {
        // The socket listens before the thread exists, so a client may connect as soon as start()
        // returns; the kernel queues it.
        listener_ = listen_on_loopback(port_);
        ASSERT_TRUE(listener_) << "cannot listen on 127.0.0.1";
        thread_ = std::thread([this] { serve(); });
    }

    [[nodiscard]] std::string url(std::string_view path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    [[nodiscard]] std::vector<RecordedRequest> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stopping_) {
            const SocketFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection)
                continue;
            RecordedRequest request;
            if (!read_request(connection.get(), request))
                continue;
            {
                // Stored before the reply goes out, so a client holding its reply finds its
                // request in requests(). The lock ends before the responder runs, which may
                // therefore call requests() itself.
                const std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const std::string reply = responder_(request);
            std::size_t sent = 0;
            // send() may take only part of the reply. MSG_NOSIGNAL turns a vanished client into an
            // error instead of a SIGPIPE that would end the test process.
            while (sent < reply.size()) {
                const ssize_t n = ::send(connection.get(), reply.data() + sent, reply.size() - sent,
                                         MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
        }
    }

    // The request line, the header lines and a body of Content-Length bytes.
    static bool read_request(int fd, RecordedRequest& request) {
        std::string data;
        std::size_t head_end = std::string::npos;
        char buffer[64 * 1024];
        // Searches all the data again after each read, so a blank line split between two reads is
        // still found.
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string_view head(data.data(), head_end);
        std::size_t line_end = head.find("\r\n");
        const std::string_view request_line = head.substr(0, line_end);
        const std::size_t first_blank = request_line.find(' ');
        // In "POST /v1/x HTTP/1.1" the blanks are at 4 and 10, so the path is the 5 characters
        // from index 5. A query string stays in it.
        const std::size_t second_blank = request_line.find(' ', first_blank + 1);
        request.method = std::string(request_line.substr(0, first_blank));
        request.path =
            std::string(request_line.substr(first_blank + 1, second_blank - first_blank - 1));

        // line_end is the break before the next header. On the last header find() gives npos,
        // substr() clips to the end of the head and the loop stops.
        while (line_end != std::string_view::npos && line_end < head.size()) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string_view line = head.substr(start, line_end - start);
            const std::size_t colon = line.find(':');
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            request.headers.emplace(std::string(line.substr(0, colon)), std::string(value));
        }
        const std::size_t content_length =
            request.has_header("Content-Length") ? std::stoul(request.header("Content-Length")) : 0;

        // The reads for the head may already have brought in part of the body; the 4 skips the
        // blank line's "\r\n\r\n".
        request.body = data.substr(head_end + 4);
        while (request.body.size() < content_length) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // A body cut short makes serve() drop the connection with nothing recorded or
            // answered.
            if (n <= 0)
                return false;
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    Responder responder_;
    SocketFd listener_;
    int port_ = 0;
    // Atomic because the destructor sets it while the serving thread reads it.
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

} // namespace velk::test
