// The real velk-test-bridge program: started on a free port with its own
// home directory, talked to over HTTP, stopped with SIGTERM. Every wait is
// bounded, so a broken bridge fails the test instead of hanging the suite.

#include "temp_home.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Runs the bridge as a real child process and checks its HTTP answers and its exit status.
// BridgeProcess spawns the program with a pipe on its standard output, and BridgeTest::SetUp reads
// the announced port from the first line there, so nothing can be requested before that line
// arrives. Requests then go through client() and post(), each over a client of its own, while
// event streams are read on a second thread because Get blocks until the stream ends. Both tests
// finish by signalling the process and expecting a normal exit with status 0.
extern char** environ;

namespace velk::app {
namespace {

using namespace std::chrono_literals;

constexpr auto startup_limit = 1min;
constexpr auto exit_limit = 1min;
// In seconds, as the client's timeout setters take it. The read timeout also applies to an open
// event stream that stays silent.
constexpr time_t io_timeout_s = 60;

// The bridge as a child process; killed in the destructor if still running.
class BridgeProcess {
public:
    // A failed pipe or spawn is not thrown: pid_ stays or becomes -1, started() answers false, and
    // SetUp fails the test.
    explicit BridgeProcess(const std::filesystem::path& home) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in this order: the write end must be copied to standard
        // output before the original descriptors are closed.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);

        // The test's own environment, with the temporary home in place of HOME.
        std::vector<std::string> env_texts{"HOME=" + home.string()};
        // Comparing five characters includes the '=', so a variable such as HOMEBREW_PREFIX is
        // kept. VELK_ variables are dropped so that the settings of whoever runs the tests cannot
        // change the answers.
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "VELK_", 5) != 0)
                env_texts.emplace_back(*e);
        }
        // The pointers lead into the strings of env_texts, which therefore has to be complete
        // first: adding to it later could move the strings.
        std::vector<char*> envp;
        for (std::string& text : env_texts)
            envp.push_back(text.data());
        // posix_spawn finds the end of the environment by this null pointer, as it does for argv.
        envp.push_back(nullptr);

        std::string program = VELK_TEST_BRIDGE_PATH;
        std::string port_flag = "--port";
        // Port 0 lets the system choose a free port, so parallel runs do not collide; the number
        // comes back in the bridge's first line.
        std::string port = "0";
        char* argv[] = {program.data(), port_flag.data(), port.data(), nullptr};
        // The pid is unspecified after a failed spawn, so it is reset before started() or the
        // destructor looks at it.
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent has closed its copy of the write end, so first_line sees the end of the
        // output if the bridge exits early instead of waiting for the whole limit.
        stdout_ = out[0];
    }

    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;

    ~BridgeProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0)
            ::close(stdout_);
    }

    // The first line on standard output, read within `limit`.
    std::optional<std::string> first_line(std::chrono::milliseconds limit) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Polling in slices of 100 ms lets the loop look at the deadline again, so a silent
            // bridge overruns the limit by about one slice at most.
            pollfd fd{stdout_, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0)
                continue;
            char c = 0;
            // One byte at a time, so nothing after the newline is consumed. End of output or a
            // read error gives none, even when part of a line was read.
            if (::read(stdout_, &c, 1) != 1)
                return std::nullopt;
            if (c == '\n')
                return line;
            line += c;
        }
        return std::nullopt;
    }

    // Sends `signal` and waits within `limit` for the exit; the wait status,
    // or none when the process did not end in time.
    std::optional<int> stop(int signal, std::chrono::milliseconds limit) {
        ::kill(pid_, signal);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The process is reaped and its pid may be reused, so the destructor must not kill
                // it. After a timeout pid_ is kept and the destructor does the killing.
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    [[nodiscard]] bool started() const noexcept { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bridge_.started());
        const auto line = bridge_.first_line(startup_limit);
        ASSERT_TRUE(line.has_value()) << "no first line from the bridge";
        const std::string prefix = "listening on http://127.0.0.1:";
        ASSERT_TRUE(line->starts_with(prefix)) << *line;
        // The digits after the prefix are the port the system chose.
        port_ = std::stoi(line->substr(prefix.size()));
        ASSERT_GT(port_, 0);
    }

    httplib::Client client() const {
        httplib::Client cli("127.0.0.1", port_);
        cli.set_connection_timeout(io_timeout_s);
        cli.set_read_timeout(io_timeout_s);
        cli.set_write_timeout(io_timeout_s);
        return cli;
    }

    std::string post(std::string_view path, std::string_view body, int expected_status = 200) {
        auto res = client().Post(std::string(path), std::string(body), "application/json");
        if (!res) {
            ADD_FAILURE() << "POST " << path << " failed";
            return {};
        }
        EXPECT_EQ(res->status, expected_status) << path << " " << body;
        return res->body;
    }

    // The order matters: bridge_ is built from home_'s path, and members are destroyed in reverse,
    // so the process is gone before its home is.
    testing::TempHome home_;
    BridgeProcess bridge_{home_.path()};
    int port_ = 0;
};

TEST_F(BridgeTest, InvokesCommandsServesThePageStreamsEventsAndStopsOnSigterm) {
    EXPECT_EQ(post("/invoke", R"({"cmd":"get_app_version","args":{}})"),
              R"({"ok":true,"value":"1.1.24"})");
    EXPECT_EQ(post("/invoke", R"({"cmd":"get_app_name"})"), R"({"ok":true,"value":"VELK Reader"})");
    EXPECT_EQ(post("/invoke", R"({"cmd":"x","args":{}})"),
              R"({"ok":false,"error":"Command x not found"})");
    EXPECT_EQ(post("/invoke", R"({"cmd":"run_flow","args":{}})"),
              R"({"ok":false,"error":"invalid args `path` for command `run_flow`: command )"
              R"(run_flow missing required key path"})");
    // The bridge reads the environment it was given: the temporary home.
    EXPECT_EQ(post("/invoke", R"({"cmd":"default_save_dir"})"),
              R"({"ok":true,"value":")" + (home_.path() / "Documents" / "VELK").string() + "\"}");
    // Position 1 means that "ok" is the first member, right after the opening brace. A request
    // without "cmd" is a 400, while a failed command above is still a 200.
    EXPECT_EQ(post("/invoke", R"({"args":{}})", 400).find("\"ok\":false"), 1u);

    // An event stream connected before the click receives its event.
    std::promise<void> connected;
    auto connected_future = connected.get_future();
    std::string received;
    std::jthread listener([&] {
        auto cli = client();
        // The response handler does not run when the connection fails. The flag lets the thread
        // release the waiting test in that case too, without setting the promise twice, which
        // would throw.
        bool signalled = false;
        cli.Get(
            "/events",
            [&](const httplib::Response&) {
                connected.set_value();
                signalled = true;
                return true;
            },
            [&](const char* data, std::size_t size) {
                received.append(data, size);
                // An event ends with a blank line and may arrive in several pieces. Returning
                // false once it is complete cancels the request and lets the thread finish.
                return received.find("\n\n") == std::string::npos;
            });
        if (!signalled)
            connected.set_value();
    });
    ASSERT_EQ(connected_future.wait_for(startup_limit), std::future_status::ready);
    EXPECT_EQ(post("/control/menu", R"({"id":"open"})"), R"({"ok":true,"activation":"emitted"})");
    // Joining first makes it sound to read `received`, which the listener thread writes without a
    // lock.
    listener.join();
    EXPECT_EQ(received, "data: {\"event\":\"menu:open\",\"payload\":null}\n\n");

    // Disabled and predefined items send nothing; the menu shows its states.
    EXPECT_EQ(post("/control/menu", R"({"id":"save"})"), R"({"ok":true,"activation":"disabled"})");
    EXPECT_EQ(post("/control/menu", R"({"id":"quit"})"),
              R"({"ok":true,"activation":"predefined"})");
    post("/control/menu", R"({"id":"nothing"})", 404);
    // Enabling the document items turns "save", answered as disabled above, into the enabled item
    // looked for in the menu below.
    EXPECT_EQ(post("/invoke", R"({"cmd":"set_doc_menu_enabled","args":{"enabled":true}})"),
              R"({"ok":true,"value":null})");
    auto menu = client().Get("/control/menu");
    ASSERT_TRUE(menu);
    EXPECT_NE(
        menu->body.find(
            R"({"kind":"item","id":"save","label":"Save","accelerator":"CmdOrCtrl+S","enabled":true})"),
        std::string::npos)
        << menu->body;
    EXPECT_NE(menu->body.find(R"({"kind":"predefined","id":"quit","label":"Quit","enabled":true})"),
              std::string::npos)
        << menu->body;

    auto page = client().Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(page->get_header_value("Content-Type").starts_with("text/html"));
    EXPECT_NE(page->body.find("<title>VELK Reader</title>"), std::string::npos);
    auto same_page = client().Get("/index.html");
    ASSERT_TRUE(same_page);
    EXPECT_EQ(same_page->body, page->body);
    auto missing = client().Get("/no-such-file.js");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    const auto status = bridge_.stop(SIGTERM, exit_limit);
    ASSERT_TRUE(status.has_value()) << "the bridge did not stop on SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// A client still connected to the event stream does not hold the stop up.
TEST_F(BridgeTest, StopsOnSigintWithAnEventStreamOpen) {
    std::promise<void> connected;
    auto connected_future = connected.get_future();
    std::jthread listener([&] {
        auto cli = client();
        bool signalled = false;
        cli.Get(
            "/events",
            [&](const httplib::Response&) {
                connected.set_value();
                signalled = true;
                return true;
            },
            [&](const char*, std::size_t) { return true; });
        if (!signalled)
            connected.set_value();
    });
    ASSERT_EQ(connected_future.wait_for(startup_limit), std::future_status::ready);
    // The stream's receiver accepts data without end, so the listener is joined only after the
    // bridge was told to stop; its ending closes the stream.
    const auto status = bridge_.stop(SIGINT, exit_limit);
    listener.join();
    ASSERT_TRUE(status.has_value()) << "the bridge did not stop on SIGINT";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

} // namespace
} // namespace velk::app
