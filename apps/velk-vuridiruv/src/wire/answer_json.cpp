/*
 * Builds the JSON text of plain command answers; strings go through the JSON writer, and an
 * optional holding an empty text still yields a string, not null.
 */
#include "wire/answer_json.hpp"

#include "velk/base/json/json_writer.hpp"

namespace velk::app {

std::string null_answer() {
    return "null";
}

std::string text_answer(std::string_view text) {
    std::string out;
    json::append_json_string(out, text);
    return out;
}

std::string optional_text_answer(const std::optional<std::string>& text) {
    return text ? text_answer(*text) : null_answer();
}

std::string bool_answer(bool value) {
    return value ? "true" : "false";
}

} // namespace velk::app
