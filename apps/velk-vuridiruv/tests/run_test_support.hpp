#pragma once

// What the run, resume, step-run and history tests share: an App around a
// temporary home with a sink that records every event with its arrival time,
// flow files written on the spot, calls through the dispatcher, and texts
// with their times and run ids made comparable.

#include "temp_home.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/app/config.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace velk::app::testing {

struct RecordedEvent {
    std::string name;
    std::string payload;
    std::chrono::steady_clock::time_point at;
};

class RecordingSink : public EventSink {
public:
    void emit(std::string_view name, std::string payload_json) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(
                {std::string(name), std::move(payload_json), std::chrono::steady_clock::now()});
        }
        arrived_.notify_all();
    }

    // Waits until `count` events named `name` have arrived, at most `timeout`;
    // whether they did.
    bool wait_for(std::string_view name, std::size_t count,
                  std::chrono::milliseconds timeout = std::chrono::minutes(1)) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return count_locked(name) >= count; });
    }

    [[nodiscard]] std::vector<RecordedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    [[nodiscard]] std::vector<std::string> names() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const RecordedEvent& e : events_)
            out.push_back(e.name);
        return out;
    }

    [[nodiscard]] std::vector<std::string> payloads(std::string_view name) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const RecordedEvent& e : events_) {
            if (e.name == name)
                out.push_back(e.payload);
        }
        return out;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    [[nodiscard]] std::size_t count_locked(std::string_view name) const {
        std::size_t n = 0;
        for (const RecordedEvent& e : events_)
            n += e.name == name ? 1 : 0;
        return n;
    }

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<RecordedEvent> events_;
};

inline json::JsonValue parse(std::string_view text) {
    auto value = json::parse_json(text);
    if (!value) {
        ADD_FAILURE() << "not JSON: " << value.error().text() << "\n" << text;
        return json::JsonValue::null();
    }
    return std::move(*value);
}

inline std::string compact(const json::JsonValue& value) {
    return json::write_json(value);
}

// The text with every timestamp as "<time>" and every run id (a UUID) as
// "<run>".
inline std::string normalized(std::string text) {
    static const std::regex time(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
    static const std::regex uuid(
        R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
    text = std::regex_replace(text, time, "<time>");
    return std::regex_replace(text, uuid, "<run>");
}

// A JSON text with the members of its objects in ascending byte order, as
// compact() writes a parsed value.
inline std::string sorted(std::string_view text) {
    return compact(parse(text));
}

inline const json::JsonValue& member(const json::JsonValue& object, std::string_view name) {
    static const json::JsonValue missing = json::JsonValue::null();
    const json::JsonValue* found = object.find(name);
    return found != nullptr ? *found : missing;
}

inline std::string text_of(const json::JsonValue& value) {
    const std::string* text = value.as_string();
    return text != nullptr ? *text : compact(value);
}

// A fresh directory, removed afterwards, in memory (/dev/shm) where the
// system has one: tests that write hundreds of runs measure the locking, not
// the disk's flushes.
class FastScratch : public TempHome {
public:
    FastScratch()
        : TempHome(std::filesystem::is_directory("/dev/shm")
                       ? std::filesystem::path("/dev/shm")
                       : std::filesystem::temp_directory_path()) {}
};

// An App around a fresh home with a recording sink; the step delay is 0
// unless a test sets another.
class RunFixture : public ::testing::Test {
protected:
    RunFixture() : app_(home_.env(), sink_, std::string("VELK Reader")) { set_step_delay(0); }

    void set_step_delay(std::uint64_t ms) {
        VelkConfig config;
        config.run.step_delay_ms = ms;
        ASSERT_TRUE(store_config(home_.env(), config).has_value());
    }

    // Writes `text` to `name` below the home and gives its path.
    std::filesystem::path write_flow(std::string_view name, std::string_view text) {
        const std::filesystem::path path = home_.path() / "flows" / name;
        write_file(path, text);
        return path;
    }

    // The call's answer: "ok {json}" or "error {text}".
    std::string call(std::string_view name, const json::JsonValue& args) {
        auto answer = dispatch_command(app_, name, CallArgs::json(args));
        if (!answer)
            return "not recognised";
        return *answer ? "ok " + **answer : "error " + answer->error();
    }

    static json::JsonValue object(std::vector<json::JsonMember> members) {
        return json::JsonValue::object(json::JsonObject::from_members(std::move(members)));
    }
    static json::JsonValue str(std::string_view text) {
        return json::JsonValue::string(std::string(text));
    }
    static json::JsonValue path_arg(const std::filesystem::path& path) {
        return str(path.string());
    }

    // "run_flow" of `path`, then the "flow-completed" payload once it came
    // (the test fails when it does not within the bound).
    json::JsonValue run_to_end(const std::filesystem::path& path) {
        const std::size_t before = sink_.payloads("flow-completed").size();
        EXPECT_EQ(call("run_flow", object({{"path", path_arg(path)}})), "ok null");
        if (!sink_.wait_for("flow-completed", before + 1)) {
            ADD_FAILURE() << "no flow-completed";
            return json::JsonValue::null();
        }
        return parse(sink_.payloads("flow-completed").at(before));
    }

    // The runs directory of a flow file without its own space directory.
    static std::filesystem::path runs_dir_of(const std::filesystem::path& flow) {
        return flow.parent_path() / "runs" / flow.stem();
    }

    TempHome home_;
    RecordingSink sink_;
    App app_;
};

// Starts `program` with its output thrown away (the child's test report
// would mix into this one's); posix_spawn's result.
inline int spawn_quiet(pid_t& pid, const std::string& program, char* const argv[],
                       std::vector<char*>& envp) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int result = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

// Runs this test program again with only `test_name` and the extra
// environment entries ("NAME=value"), and gives its exit status (-1 when it
// could not be started or did not exit normally).
inline int run_child_test(std::string_view test_name, const std::vector<std::string>& extra_env) {
    std::vector<std::string> env_texts(extra_env);
    for (char** e = environ; *e != nullptr; ++e)
        env_texts.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& text : env_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + std::string(test_name);
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (spawn_quiet(pid, program, argv, envp) != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace velk::app::testing
