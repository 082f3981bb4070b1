/*
 * Reads one named file of a runs directory, starting the lookup from a descriptor of that
 * directory and applying a process-wide size cap. Failures come back as an error code with a text
 * for messages; a name leading out of the directory gets a text of its own.
 */
#include "trace/file_io.hpp"

#include "confined/guarded_location.hpp"
#include "confined/open_beneath.hpp"
#include "confined/read_beneath.hpp"
#include "read_caps.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/os/file_text.hpp"
#include "velk/runtime/trace.hpp"

#include <fcntl.h>

#include <atomic>
#include <cerrno>

namespace velk {
namespace {

// Relaxed access is enough because no other data is published through this value; each read loads
// it afresh, so a new cap applies from the next read on.
std::atomic<std::uint64_t> g_runs_file_cap{detail::read_cap::runs_file};

} // namespace

std::uint64_t runs_file_cap() noexcept {
    return g_runs_file_cap.load(std::memory_order_relaxed);
}

void set_runs_file_cap(std::uint64_t cap) noexcept {
    g_runs_file_cap.store(cap, std::memory_order_relaxed);
}

namespace trace_detail {

// Must be called right after the failed call, before another one can overwrite errno.
std::error_code last_error() noexcept {
    return {errno, std::system_category()};
}

std::string describe(std::error_code error) {
    return error.message();
}

std::expected<std::string, RunsFileFailure> read_runs_file(const std::filesystem::path& runs_dir,
                                                           std::string_view name) {
    const auto failed = [](std::error_code error) {
        return std::unexpected(RunsFileFailure{error, detail::os_error_text(error)});
    };
    // A NUL in the directory would cut c_str() short and open a different path.
    if (!is_plain_file_name(name) || runs_dir.native().find('\0') != std::string::npos)
        return failed(std::make_error_code(std::errc::invalid_argument));
    // O_PATH gives a handle that serves only as a starting point for lookups, so the directory
    // itself need not be readable.
    const UniqueFd dir(::open(runs_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return failed(last_error());
    auto text = confined::read_beneath(dir.get(), std::filesystem::path(name), runs_file_cap());
    if (text)
        return std::move(*text);
    if (!confined::leads_outside(text.error()))
        return failed(text.error());
    // Named by where it leads, as the flow space names a path outside it.
    const std::filesystem::path file = runs_dir / name;
    // The refusal already stands here; these paths only word the message, so a failed resolution
    // falls back to the path as given.
    std::error_code error;
    std::filesystem::path target = std::filesystem::weakly_canonical(file, error);
    if (error)
        target = file;
    std::filesystem::path allowed = std::filesystem::weakly_canonical(runs_dir, error);
    if (error)
        allowed = runs_dir;
    return std::unexpected(RunsFileFailure{std::make_error_code(std::errc::cross_device_link),
                                           detail::outside_root_message(target, allowed)});
}

// The explicit length 2 keeps the NUL in the searched set; without it the literal would end after
// "/".
bool is_plain_file_name(std::string_view name) noexcept {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

} // namespace trace_detail
} // namespace velk
