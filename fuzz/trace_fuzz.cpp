// The trace reader: arbitrary bytes as a trace file text; a trace that reads
// is written and must read back to an equal trace, and its file name must be
// one plain name.

#include "fuzz_check.hpp"
#include "velk/runtime/trace.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto trace = velk::parse_trace(text);
    if (!trace) {
        (void)trace.error().text();
        return 0;
    }
    const std::string written = velk::trace_to_json(*trace);
    const auto again = velk::parse_trace(written);
    if (!again)
        velk::fuzz::fail("a written trace does not read", again.error().text());
    velk::fuzz::check(*again == *trace, "a written trace reads as another trace", written);

    const std::string name = velk::trace_file_name(*trace);
    velk::fuzz::check(!name.empty() && name.find('/') == std::string::npos &&
                          name.find('\0') == std::string::npos && name != "." && name != "..",
                      "a trace file name is no plain name", name);
    return 0;
}
