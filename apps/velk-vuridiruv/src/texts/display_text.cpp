/*
 * Turns paths and error codes into text for display; a path that is already valid UTF-8 is
 * returned unchanged, without decoding.
 */
#include "texts/display_text.hpp"

#include "velk/base/text/text.hpp"

#include <fmt/format.h>

namespace velk::app {

std::string path_text(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (is_valid_utf8(bytes))
        return bytes;
    std::string out;
    out.reserve(bytes.size() + 8);
    // One malformed byte can grow into the three bytes of U+FFFD, hence the spare room.
    for (char32_t scalar : Utf8Scalars(bytes))
        append_utf8(out, scalar);
    return out;
}

std::string os_error_text(const std::error_code& error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return fmt::format("{} (os error {})", error.message(), error.value());
    return error.message();
}

} // namespace velk::app
