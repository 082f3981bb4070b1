/*
 * Turns raw bytes, paths and error codes into text for messages. Valid UTF-8 is copied as it
 * stands; other bytes are decoded scalar by scalar and encoded again.
 */
#include "velk/base/os/display_text.hpp"

#include "velk/base/text/text.hpp"

#include <fmt/format.h>

namespace velk::detail {

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char32_t scalar : Utf8Scalars(bytes))
        append_utf8(out, scalar);
    return out;
}

std::string path_text(const std::filesystem::path& path) {
    return lossy_utf8(path.native());
}

std::string os_error_text(const std::error_code& error) {
    // The number is shown only where it is an OS number, as in "(os error 2)" for ENOENT; a code
    // from another category would mislead there.
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return fmt::format("{} (os error {})", error.message(), error.value());
    return error.message();
}

} // namespace velk::detail
