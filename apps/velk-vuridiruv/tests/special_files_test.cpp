// Things that are no files in the place of the files the application reads:
// a FIFO, a link to a device, a flow far too large. None of them may stop a
// command (a FIFO waits for a writer, /dev/zero never ends) or be taken in
// whole; each is answered at once like a file that cannot be read.

#include "command_test_support.hpp"
#include "velk/app/directories.hpp"
#include "velk/app/envelope_key.hpp"
#include "velk/app/flow_files.hpp"
#include "velk/app/saving.hpp"
#include "velk/base/json/json_reader.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace velk::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::call_command;
using testing::write_file;

// Far beyond any honest read of a special file, which answers at once; only
// a call that waits for a writer reaches it.
constexpr auto hang_deadline = 60s;

class SpecialFilesTest : public testing::AppTest {
protected:
    SpecialFilesTest() : flows_(flows_dir(home_.env())) {
        app_.build_menu();
        fs::create_directories(flows_);
    }

    fs::path fifo(const fs::path& path) {
        fs::create_directories(path.parent_path());
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        fifos_.push_back(path);
        return path;
    }

    fs::path link_to_zero(const fs::path& path) {
        fs::create_symlink("/dev/zero", path);
        return path;
    }

    // `call` on a thread of its own. When it has not answered by the
    // deadline the test fails, and each FIFO gets a writer that closes at
    // once, so that a reader waiting in open() goes on and the thread ends.
    template <class Call>
    auto answered_at_once(Call call) {
        auto answer = std::async(std::launch::async, std::move(call));
        if (answer.wait_for(hang_deadline) != std::future_status::ready) {
            ADD_FAILURE() << "the call waits on a special file";
            for (const fs::path& path : fifos_) {
                const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
        }
        return answer.get();
    }

    CommandAnswer command(std::string_view name, std::string_view args) {
        return answered_at_once([&] { return call_command(app_, name, args); });
    }

    fs::path flows_;
    std::vector<fs::path> fifos_;
};

std::vector<std::string> listed_names(const CommandAnswer& answer) {
    std::vector<std::string> names;
    if (!answer)
        return {"error " + answer.error()};
    const auto list = json::parse_json(*answer);
    if (!list || list->as_array() == nullptr)
        return {"not a list: " + *answer};
    for (const json::JsonValue& entry : *list->as_array())
        names.push_back(*entry.find("name")->as_string());
    return names;
}

TEST_F(SpecialFilesTest, TheFlowListShowsNoFifoOrDevice) {
    fifo(flows_ / "x.velm");
    link_to_zero(flows_ / "z.velm");
    write_file(flows_ / "plain.velm", "flow plain 1\n");
    // A link to a regular flow is opened like the flow, so it is listed.
    fs::create_symlink(flows_ / "plain.velm", flows_ / "linked.velm");

    EXPECT_EQ(listed_names(command("list_flows", "{}")),
              (std::vector<std::string>{"hello-velk", "hello-velk-en", "linked", "plain"}));
}

TEST_F(SpecialFilesTest, CommandsOnAFifoOrADeviceAnswerAtOnce) {
    struct Case {
        fs::path path;
        std::string detail;
    };
    const Case files[] = {
        {fifo(flows_ / "x.velm"), "not a regular file (fifo)"},
        {link_to_zero(flows_ / "z.velm"), "not a regular file (character device)"},
    };
    const char* commands[][2] = {
        {"open_flow", R"({{"path": "{}"}})"},
        {"get_flow_dsl", R"({{"path": "{}"}})"},
        {"analyze_flow", R"({{"path": "{}"}})"},
        {"step_flow", R"({{"path": "{}", "target": 0, "inputs": []}})"},
        {"run_flow", R"({{"path": "{}"}})"},
        {"save_flow", R"({{"sourcePath": "{}", "targetPath": "{}.copy"}})"},
    };
    for (const Case& file : files) {
        for (const auto& [name, args] : commands) {
            SCOPED_TRACE(fmt::format("{} on {}", name, file.path.filename().string()));
            const auto answer = command(
                name, fmt::format(fmt::runtime(args), file.path.string(), file.path.string()));
            ASSERT_FALSE(answer) << *answer;
            EXPECT_EQ(answer.error(), "Cannot read file: " + file.detail);
        }
    }
}

TEST_F(SpecialFilesTest, AFlowAboveTheCapIsRefusedWithTheCapNamed) {
    const fs::path big = flows_ / "big.velm";
    write_file(big, "flow big 1\n");
    // Sparse: the size is there without the bytes.
    fs::resize_file(big, flow_file_cap + 1);
    const std::string args = fmt::format(R"({{"path": "{}"}})", big.string());

    auto answer = command("open_flow", args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Cannot read file: Datei zu groß (über 64 MiB)");

    ASSERT_TRUE(call_command(app_, "set_lang", R"({"lang": "de"})"));
    answer = command("open_flow", args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Datei kann nicht gelesen werden: Datei zu groß (über 64 MiB)");

    // A flow of exactly the cap is read; this one then fails as the text it is.
    fs::resize_file(big, flow_file_cap);
    answer = command("open_flow", args);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("DSL-Parse-Fehler: ")) << answer.error();
}

TEST_F(SpecialFilesTest, AConfigurationThatIsNoFileGivesTheDefaults) {
    for (const bool as_fifo : {true, false}) {
        SCOPED_TRACE(as_fifo ? "FIFO" : "link to /dev/zero");
        fs::remove(home_.config_file());
        if (as_fifo)
            fifo(home_.config_file());
        else
            link_to_zero(home_.config_file());
        EXPECT_EQ(command("get_config", "{}"),
                  CommandAnswer(R"({"window":{"width":1200,"height":800,"x":null,"y":null},)"
                                R"("run":{"stepDelayMs":800},"lang":null,"flowsBaseDir":null,)"
                                R"("theme":null})"));
        EXPECT_EQ(command("get_theme", "{}"), CommandAnswer("\"system\""));
    }
}

TEST_F(SpecialFilesTest, AKeyFileThatIsNoFileFailsTheOpeningAtOnce) {
    const auto content = seal_flow_text(home_.env(), "flow sealed 1\n\nset a = 1\n");
    ASSERT_TRUE(content) << content.error();
    const fs::path sealed = flows_ / "sealed.velm";
    write_file(sealed, *content);
    const fs::path key = envelope_key_path(home_.env());
    const std::string args = fmt::format(R"({{"path": "{}"}})", sealed.string());
    for (const bool as_fifo : {true, false}) {
        SCOPED_TRACE(as_fifo ? "FIFO" : "link to /dev/zero");
        fs::remove(key);
        if (as_fifo)
            fifo(key);
        else
            link_to_zero(key);
        const auto answer = command("open_flow", args);
        ASSERT_FALSE(answer) << *answer;
        EXPECT_EQ(answer.error(), "Decryption failed: Key-Fehler: Ungültiges Key-Format: " +
                                      key.string() + ": keine reguläre Datei");
    }
}

} // namespace
} // namespace velk::app
