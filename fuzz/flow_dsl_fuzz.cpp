// The loader fronts on arbitrary bytes: load_flow (flow language or JSON with
// milestones) and parse_flow_text (for running). Either gives a flow or a
// LoadError with a message; the two must agree on a flow-language text.

#include "fuzz_check.hpp"
#include "velk/parser/load_flow.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto document = velk::load_flow(text);
    if (!document)
        (void)document.error().message();

    const auto flow = velk::parse_flow_text(text);
    if (!flow)
        (void)flow.error().message();

    if (text.starts_with("flow ")) {
        velk::fuzz::check(document.has_value() == flow.has_value(),
                          "load_flow and parse_flow_text disagree on a flow-language text");
        if (!document)
            velk::fuzz::check(document.error() == flow.error(),
                              "the two loader fronts give different errors",
                              document.error().message());
    }
    return 0;
}
