// The strict JSON reader as a value reader: what parse_json accepts is written
// back (compact and pretty) and must read again to an equal value; the
// conversions to VelkValue and back must keep the value.

#include "fuzz_check.hpp"
#include "velk/core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check_reads_back(const velk::json::JsonValue& value, velk::json::JsonStyle style) {
    const std::string written = velk::json::write_json(value, style);
    const auto again = velk::json::parse_json(written);
    if (!again)
        velk::fuzz::fail("written JSON does not read back", again.error().text());
    velk::fuzz::check(*again == value, "written JSON reads back to another value", written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto value = velk::json::parse_json(text);
    if (!value) {
        (void)value.error().text();
        return 0;
    }
    check_reads_back(*value, velk::json::JsonStyle::Compact);
    check_reads_back(*value, velk::json::JsonStyle::Pretty);

    const velk::VelkValue velk_value = velk::json::json_to_velk_value(*value);
    const velk::VelkValue again =
        velk::json::json_to_velk_value(velk::json::velk_value_to_json(velk_value));
    velk::fuzz::check(again == velk_value, "VelkValue -> JSON -> VelkValue changes the value");
    (void)velk::json::velk_value_to_json(velk::json::json_to_context_value(*value));
    return 0;
}
