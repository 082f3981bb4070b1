#pragma once

// The unit the flow-language reader works in, once the input is cut into lines.

#include <cstdint>
#include <string_view>

namespace velk {

// One kept line of flow-language input: its content without line ending,
// comment and surrounding white space (never empty, a view into the input),
// its 1-based physical line number and the bytes of indentation removed.
struct DslLine {
    std::string_view text;
    std::uint64_t line_no = 0;
    std::uint64_t indent = 0;
};

} // namespace velk
