// The value-literal and quoted-text readers of the flow language on their
// own. A literal that reads is written with write_value_literal (which must
// take whatever the reader gives), and the written text must read back to the
// same value (Doubles with their sign), whose writing gives the same text
// again.

#include "dsl_writer/same_parts.hpp"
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

    const std::string written = velk::write_value_literal(*value);
    const auto read_back = velk::parse_value_literal(written, 1);
    if (!read_back)
        velk::fuzz::fail("a written literal does not read back",
                         written + "\n----\n" + read_back.error().message());
    velk::fuzz::check(velk::dsl::same_value(*value, *read_back),
                      "a written literal reads back to another value", written);
    const std::string rewritten = velk::write_value_literal(*read_back);
    velk::fuzz::check(rewritten == written, "writing the read-back literal gives another text",
                      written + "\n----\n" + rewritten);
    return 0;
}
