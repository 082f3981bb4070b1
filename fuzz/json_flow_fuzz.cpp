// The JSON flow reader on arbitrary bytes, with and without milestones. Both
// read the same document; a flow without milestones loads whenever the one
// with milestones does.

#include "fuzz_check.hpp"
#include "velk/parser/json_flow.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto document = velk::read_json_flow(text);
    if (!document)
        (void)document.error().message();

    const auto flow = velk::read_json_flow_without_milestones(text);
    if (!flow)
        (void)flow.error().message();

    if (document)
        velk::fuzz::check(flow.has_value(), "a JSON flow loads only with milestones",
                          flow ? "" : flow.error().message());
    return 0;
}
