// shell_call: starts a program directly (no command interpreter) and answers
// its standard output. The runtime does not offer it, so flows never reach it
// through the engine; execute_effect still dispatches to it.

#include "connectors.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/os/unique_fd.hpp"
#include "velk/base/text/text.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// Handed to posix_spawnp so the program inherits this process's environment.
extern char** environ;

namespace velk::detail {

namespace {

// Call it directly after the failing system call, before another call can overwrite errno.
std::error_code last_os_error() noexcept {
    return {errno, std::system_category()};
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<Pipe, std::error_code> make_pipe() {
    int fds[2];
    // Close-on-exec keeps these descriptors out of programs started elsewhere in the process,
    // which could otherwise hold a write end open and delay end of file. The dup2 copies made for
    // the child do not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(last_os_error());
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// posix_spawn_file_actions_t, destroyed when it goes away.
class SpawnActions {
public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    // A copy would destroy the same file actions twice.
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() {
        if (ok_)
            ::posix_spawn_file_actions_destroy(&actions_);
    }
    [[nodiscard]] bool ok() const noexcept { return ok_; }
    posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

struct Finished {
    int exit_code = 0; // -1 when a signal ended the program
    std::string out;
    std::string err;
};

// Reads both pipes to their end (together, so neither can fill up and stall
// the program) and waits for the program.
std::expected<Finished, std::error_code> collect(pid_t pid, UniqueFd out, UniqueFd err) {
    Finished finished;
    std::error_code failure;
    // The array keeps plain descriptor numbers while out and err own them, so both must stay open
    // until the loop ends.
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    std::string* sinks[2] = {&finished.out, &finished.err};
    int open_streams = 2;
    char buffer[16 * 1024];
    while (open_streams > 0 && !failure) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            failure = last_os_error();
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up also sets revents, so a closed pipe still reaches read, which then returns
            // 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips entries with a negative descriptor, so a finished stream no longer
                // wakes the loop while the other is still being read.
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    // Closed before waiting: if poll failed early, a program still writing gets a broken pipe
    // instead of blocking on a full one, which would leave waitpid stuck.
    out.reset();
    err.reset();

    int status = 0;
    // Runs even after a poll failure, so the child is reaped and leaves no zombie; the failure is
    // reported only afterwards.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return std::unexpected(last_os_error());
    }
    if (failure)
        return std::unexpected(failure);
    // A program that exits with 3 gives 3; one killed by a signal has no exit status and gives -1.
    finished.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
}

bool has_nul(std::string_view text) noexcept {
    return text.find('\0') != std::string_view::npos;
}

// Starts `program` with `args` in `cwd`, standard input empty, and waits.
std::expected<Finished, std::error_code> run_program(const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     const std::string& cwd) {
    // The strings go to the system as C strings, which end at the first NUL, so "a\0b" would
    // silently become "a".
    if (has_nul(program) || has_nul(cwd))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    for (const std::string& arg : args) {
        if (has_nul(arg))
            return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }

    auto out = make_pipe();
    if (!out)
        return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err)
        return std::unexpected(err.error());

    SpawnActions actions;
    if (!actions.ok())
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    // The actions run in the child in the order they are added, before the program starts. Their
    // functions return the error number directly instead of setting errno.
    if (int rc = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null",
                                                    O_RDONLY, 0);
        rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));
    if (int rc = ::posix_spawn_file_actions_adddup2(actions.get(), out->write.get(), STDOUT_FILENO);
        rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));
    if (int rc = ::posix_spawn_file_actions_adddup2(actions.get(), err->write.get(), STDERR_FILENO);
        rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));
    // Changes the directory of the child only; this process keeps its own.
    if (int rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), cwd.c_str()); rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));

    // The pointers refer to the strings of program and args, which must stay unchanged until the
    // spawn; the closing null marks the end of the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    // A program name without a slash is searched for in PATH.
    if (int rc =
            ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
        rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));

    // The parent must drop its write ends, since a pipe reports end of file only when no writer is
    // left; otherwise collect would never finish.
    out->write.reset();
    err->write.reset();
    return collect(pid, std::move(out->read), std::move(err->read));
}

} // namespace

// Fails with Io both when the program cannot be run and when it exits with anything but 0;
// standard output becomes the value only on success.
ConnectorOutcome run_shell_call(const effect::ShellCall& call, const VelkValue& context,
                                const FlowSpace& space) {
    const auto program = context_string(context, call.cmd, StringRole::Text);
    if (!program)
        return std::unexpected(program.error());

    std::vector<std::string> args;
    if (call.args) {
        const auto text = context_string(context, *call.args, StringRole::Text);
        if (!text)
            return std::unexpected(text.error());
        // Splitting knows no quoting: "-l  /tmp" gives "-l" and "/tmp", and a quoted phrase with a
        // space still becomes two arguments.
        args = split_args(**text);
    }
    std::string cwd = space.root.native();
    if (call.cwd) {
        const auto dir = context_string(context, *call.cwd, StringRole::Text);
        if (!dir)
            return std::unexpected(dir.error());
        cwd = **dir;
    }
    // Changing to an empty path fails, so "." stands in for it.
    if (cwd.empty())
        cwd = ".";

    const auto start = std::chrono::steady_clock::now();
    auto finished = run_program(**program, args, cwd);
    if (!finished)
        return std::unexpected(io_error(fmt::format("'{}' konnte nicht gestartet werden: {}",
                                                    **program, os_error_text(finished.error()))));
    const std::uint64_t elapsed = duration_ms(std::chrono::steady_clock::now() - start);
    // The message carries the trimmed standard error, and a program ended by a signal reads as
    // "exit code -1".
    if (finished->exit_code != 0)
        return std::unexpected(io_error(fmt::format("exit code {}: {}", finished->exit_code,
                                                    trim_white_space(lossy_utf8(finished->err)))));

    // Joined for the record only; the program received the arguments separately.
    std::string input = **program;
    for (const std::string& arg : args) {
        input += ' ';
        input += arg;
    }
    std::string output = lossy_utf8(finished->out);

    ConnectorResult result;
    result.record.effect = "shell_call";
    result.record.input = VelkValue::string(std::move(input));
    result.record.output = VelkValue::string(preview_text(output));
    result.record.duration_ms = elapsed;
    result.value = VelkValue::string(std::move(output));
    return result;
}

} // namespace velk::detail
