// The strict JSON reader as a value reader: what parse_json accepts is written
// back (compact and pretty) and must read again to an equal value; its
// compact text laid out by a pretty writer must be what the writer makes of
// the value; the conversions to VelkValue and back must keep the value.

#include "fuzz_check.hpp"
#include "velk/base/json/compact_text.hpp"
#include "velk/core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// A writer two levels in, after a key: where a trace record holds a context.
std::string written_in_record(const std::function<void(velk::json::JsonWriter&)>& put) {
    velk::json::JsonWriter w(velk::json::JsonStyle::Pretty);
    w.begin_array();
    w.begin_object();
    w.key("context");
    put(w);
    w.end_object();
    w.end_array();
    return w.take();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Any text, laid out unchecked, stays within its bytes.
    (void)written_in_record([&](velk::json::JsonWriter& w) { w.compact_value(text); });

    const auto value = velk::json::parse_json(text);
    if (!value) {
        (void)value.error().text();
        return 0;
    }
    check_reads_back(*value, velk::json::JsonStyle::Compact);
    check_reads_back(*value, velk::json::JsonStyle::Pretty);

    // The record writer, after what its string held, writes the compact bytes.
    std::string record = "[";
    {
        velk::json::CompactText compact_text(record);
        compact_text.value(*value);
    }
    velk::fuzz::check(record == "[" + velk::json::write_json(*value),
                      "CompactText writes the value differently", record);

    const std::string compact = velk::json::write_json(*value);
    const std::string laid_out =
        written_in_record([&](velk::json::JsonWriter& w) { w.compact_value(compact); });
    const std::string written =
        written_in_record([&](velk::json::JsonWriter& w) { w.value(*value); });
    velk::fuzz::check(laid_out == written, "compact text laid out differs from the value written",
                      compact);

    const velk::VelkValue velk_value = velk::json::json_to_velk_value(*value);
    const velk::VelkValue again =
        velk::json::json_to_velk_value(velk::json::velk_value_to_json(velk_value));
    velk::fuzz::check(again == velk_value, "VelkValue -> JSON -> VelkValue changes the value");
    (void)velk::json::velk_value_to_json(velk::json::json_to_context_value(*value));
    return 0;
}
