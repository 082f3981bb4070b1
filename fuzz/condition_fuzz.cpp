// The condition reader of the flow language on its own; a condition that
// reads is also written (write_condition must take whatever the reader gives).

#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/dsl_serializer.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto condition = velk::parse_condition(text, 1);
    if (condition)
        (void)velk::write_condition(*condition);
    else
        (void)condition.error().message();
    return 0;
}
