// The value-literal and quoted-text readers of the flow language on their
// own; a literal that reads is written again (the writer must take whatever
// the reader gives).

#include "fuzz_check.hpp"
#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/dsl_serializer.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto quoted = velk::parse_quoted(text, 1); !quoted)
        (void)quoted.error().message();

    const auto value = velk::parse_value_literal(text, 1);
    if (!value) {
        (void)value.error().message();
        return 0;
    }
    (void)velk::write_value_literal(*value);
    return 0;
}
