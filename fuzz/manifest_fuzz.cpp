// The manifest reader: arbitrary bytes as a manifest text; a manifest that
// reads is written and must read back to the same entries.

#include "fuzz_check.hpp"
#include "velk/runtime/manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto entries = velk::parse_manifest(text);
    if (!entries) {
        (void)entries.error().text();
        return 0;
    }
    const std::string written = velk::manifest_to_json(*entries);
    const auto again = velk::parse_manifest(written);
    if (!again)
        velk::fuzz::fail("a written manifest does not read", again.error().text());
    velk::fuzz::check(*again == *entries, "a written manifest reads as other entries", written);
    return 0;
}
