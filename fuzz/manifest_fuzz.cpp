// The manifest reader: arbitrary bytes as a manifest text; a manifest that
// reads is written and must read back to the same entries. Read as JSON text
// (parse_manifest_json), the bytes and the written text must give the same
// entries or the same error: the written text takes the layout's fast way.

#include "fuzz_check.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/runtime/manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string literal(std::string_view value) {
    std::string out;
    velk::json::append_json_string(out, value);
    return out;
}

// parse_manifest_json(text) agrees with `entries`, the result of
// parse_manifest(text).
void check_as_json(std::string_view text,
                   const velk::json::JsonResult<std::vector<velk::ManifestEntry>>& entries) {
    const auto as_json = velk::parse_manifest_json(std::string(text));
    if (!entries) {
        velk::fuzz::check(!as_json && as_json.error().text() == entries.error().text(),
                          "a manifest refused as entries is not refused alike as JSON text", text);
        return;
    }
    if (!as_json)
        velk::fuzz::fail("a manifest read as entries is refused as JSON text", text);
    velk::fuzz::check(as_json->size() == entries->size(), "JSON text of another length", text);
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const velk::ManifestEntry& want = (*entries)[i];
        const velk::ManifestEntryJson got = (*as_json)[i];
        velk::fuzz::check(
            got.run_id == literal(want.run_id) && got.started_at == literal(want.started_at) &&
                got.status == literal(want.status) && got.flow_id == literal(want.flow_id) &&
                got.file == (want.file ? literal(*want.file) : "null"),
            "an entry as JSON text is not the entry written", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto entries = velk::parse_manifest(text);
    check_as_json(text, entries);
    if (!entries) {
        (void)entries.error().text();
        return 0;
    }
    const std::string written = velk::manifest_to_json(*entries);
    const auto again = velk::parse_manifest(written);
    if (!again)
        velk::fuzz::fail("a written manifest does not read", again.error().text());
    velk::fuzz::check(*again == *entries, "a written manifest reads as other entries", written);
    check_as_json(written, again);
    return 0;
}
