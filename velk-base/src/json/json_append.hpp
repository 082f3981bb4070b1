#pragma once

// Appending to the writer's text a token at a time: each token (separator,
// quotes and text together) takes one capacity check and one length update
// instead of one per piece.

#include <cstddef>
#include <string>
#include <string_view>

namespace velk::json {

// Appends at most `most` bytes: `write(at)` puts them at `at` and returns the
// end of what it wrote.
template <class Write>
void append_at_most(std::string& out, std::size_t most, Write write) {
    const std::size_t used = out.size();
    // The size handed to the operation may exceed the one asked for (the
    // string may pass on the capacity it grew to): the end comes from `write`.
    out.resize_and_overwrite(used + most, [&](char* data, std::size_t) {
        return static_cast<std::size_t>(write(data + used) - data);
    });
}

// Appends `lead`, `text` as a JSON string and `tail`: a separator before and a
// colon after a key, say. A text that needs no escape goes in at once.
void append_json_string(std::string& out, std::string_view lead, std::string_view text,
                        std::string_view tail);

} // namespace velk::json
