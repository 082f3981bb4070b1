#include "run/error_stream.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace velk::app {

void report_error_line(std::string_view line) noexcept {
    try {
        std::string text(line);
        text += '\n';
        std::size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            written += static_cast<std::size_t>(n);
        }
    } catch (...) {
        // Out of memory for the line: nothing else to report it with.
    }
}

} // namespace velk::app
