#include "trace/file_io.hpp"

#include "read_caps.hpp"
#include "velk/base/os/file_text.hpp"

#include <cerrno>

namespace velk::trace_detail {

std::error_code last_error() noexcept {
    return {errno, std::system_category()};
}

std::string describe(std::error_code error) {
    return error.message();
}

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
    return detail::read_file_bytes(path, detail::read_cap::runs_file);
}

bool is_plain_file_name(std::string_view name) noexcept {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

} // namespace velk::trace_detail
