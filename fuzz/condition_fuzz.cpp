// The condition reader of the flow language on its own. A condition that
// reads is written with write_condition (which must take whatever the reader
// gives), and the written text must read back to the same condition, whose
// writing gives the same text again.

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
    const auto condition = velk::parse_condition(text, 1);
    if (!condition) {
        (void)condition.error().message();
        return 0;
    }

    const std::string written = velk::write_condition(*condition);
    const auto read_back = velk::parse_condition(written, 1);
    if (!read_back)
        velk::fuzz::fail("a written condition does not read back",
                         written + "\n----\n" + read_back.error().message());
    velk::fuzz::check(velk::dsl::same_condition(*condition, *read_back),
                      "a written condition reads back to another condition", written);
    const std::string rewritten = velk::write_condition(*read_back);
    velk::fuzz::check(rewritten == written, "writing the read-back condition gives another text",
                      written + "\n----\n" + rewritten);
    return 0;
}
