/*
 * Turns a byte index in a text into the line and column shown in messages, by looking at the line
 * feeds before it.
 */
#include "velk/base/json/json_error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace velk::json {

std::string JsonError::text() const {
    if (!has_position()) {
        return message;
    }
    return fmt::format("{} at line {} column {}", message, line, column);
}

JsonError json_error_at(std::string_view text, std::size_t index, std::string message) {
    index = std::min(index, text.size());
    const std::string_view before = text.substr(0, index);
    const auto line_feeds =
        static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_feed = before.rfind('\n');
    const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
    return JsonError{std::move(message), line_feeds + 1, index - line_start};
}

} // namespace velk::json
