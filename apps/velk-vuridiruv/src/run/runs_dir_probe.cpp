// The write check of a runs directory before a run starts.

#include "velk/app/runs.hpp"
#include "velk/app/texts.hpp"
#include "velk/base/os/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace velk::app {

using velk::detail::UniqueFd;

namespace {

constexpr std::string_view probe_name = ".velk-write-probe";
constexpr std::string_view probe_content = "velk";

std::error_code last_error() {
    return {errno, std::system_category()};
}

// Really writes the bytes, since an open can succeed where a write then fails, for instance on a
// full disk. O_TRUNC lets a leftover probe file be reused. An empty error code means success.
std::error_code write_probe(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd)
        return last_error();
    std::size_t written = 0;
    while (written < probe_content.size()) {
        const ssize_t n =
            ::write(fd.get(), probe_content.data() + written, probe_content.size() - written);
        // A signal that interrupts the write before any byte went out is no failure: the same rest
        // is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return last_error();
        written += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

std::expected<void, std::string>
check_runs_dir_writable(const AppEnv& env, const std::optional<std::filesystem::path>& runs_dir) {
    // Without a runs directory there is nothing to check, which counts as success.
    if (!runs_dir)
        return {};
    std::error_code error;
    // A directory that already exists is no error here, and the error_code overload reports file
    // system failures through `error` instead of throwing.
    std::filesystem::create_directories(*runs_dir, error);
    if (!error) {
        const std::filesystem::path probe = *runs_dir / probe_name;
        error = write_probe(probe);
        if (!error)
            ::unlink(probe.c_str());
    }
    if (error)
        return std::unexpected(localized_error(env, "err.runsDirUnwritable", error));
    return {};
}

} // namespace velk::app
