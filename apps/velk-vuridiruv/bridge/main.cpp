// velk-test-bridge: the application's commands, events, menu and page over
// HTTP on 127.0.0.1, for page tests and outside checks.
//
//   velk-test-bridge --port N      (0: any free port)
//
// The first line on standard output is "listening on http://127.0.0.1:{port}".
// The environment (HOME, VELK_FLOWS_DIR, ...) is taken as it is. SIGTERM and
// SIGINT stop the bridge with exit status 0; a bad command line exits with 2,
// a port that cannot be bound with 1.

#include "bridge_server.hpp"
#include "event_hub.hpp"
#include "velk/app/app.hpp"
#include "velk/app/app_env.hpp"

#include <pthread.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

namespace {

constexpr std::string_view usage = "usage: velk-test-bridge --port N\n";

// The port of "--port N", none for anything else.
std::optional<int> parse_port(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "--port")
        return std::nullopt;
    const std::string_view text = argv[2];
    int port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<int> port = parse_port(argc, argv);
    if (!port) {
        std::cerr << usage;
        return 2;
    }

    // Blocked before any thread starts, so that every thread inherits the
    // mask and only the waiting thread below receives the stop signals.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    velk::bridge::EventHub hub;
    velk::app::App app(velk::app::AppEnv::from_process_environment(), hub, "VELK Reader");
    app.build_menu();

    velk::bridge::BridgeServer server(app, hub);
    const auto bound = server.bind(*port);
    if (!bound) {
        std::cerr << "velk-test-bridge: " << bound.error() << '\n';
        return 1;
    }
    std::cout << "listening on http://127.0.0.1:" << *bound << std::endl;

    std::atomic<bool> signalled = false;
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        signalled = true;
        server.stop();
    });

    const bool served = server.run();
    if (!signalled) {
        // The server ended by itself: wake the waiter with a signal of its own.
        pthread_kill(waiter.native_handle(), SIGTERM);
    }
    waiter.join();
    server.stop();
    return signalled || served ? 0 : 1;
}
