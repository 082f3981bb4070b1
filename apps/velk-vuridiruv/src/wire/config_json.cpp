// VelkConfig in JSON: the strict reading rules and the two written forms.

#include "wire/config_json.hpp"

#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

#include <limits>

namespace velk::app {
namespace {

using json::FieldPresence;
using json::JsonField;
using json::JsonReader;
using json::JsonRecordShape;
using json::JsonResult;
using json::store;

// Array forms: a VelkConfig may stop early, a WindowConfig needs all four
// values (x and y may be null), a RunConfig may be empty.
constexpr JsonField config_fields[] = {
    {"window", FieldPresence::Defaulted}, {"run", FieldPresence::Defaulted},
    {"lang", FieldPresence::Defaulted},   {"flowsBaseDir", FieldPresence::Defaulted},
    {"theme", FieldPresence::Defaulted},
};
// The callback in read_config_record receives a field as its position in config_fields, so window
// is 0 and theme is 4. Reordering the table without the switch there would put values into the
// wrong members.
constexpr JsonRecordShape config_shape{"struct VelkConfig", config_fields};

constexpr JsonField window_fields[] = {
    {"width"},
    {"height"},
    {"x", FieldPresence::Optional},
    {"y", FieldPresence::Optional},
};
// Here too the positions are what read_window switches on: width 0, height 1, x 2, y 3.
constexpr JsonRecordShape window_shape{"struct WindowConfig", window_fields};

constexpr JsonField run_fields[] = {{"stepDelayMs", FieldPresence::Defaulted}};
constexpr JsonRecordShape run_shape{"struct RunConfig", run_fields};

// Passes the 32-bit maximum to the reader as the upper bound, together with the type name "u32".
// The value is read as 64 bits and narrowed afterwards.
JsonResult<std::uint32_t> read_u32(JsonReader& in) {
    auto value = in.read_u64(std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!value)
        return std::unexpected(std::move(value.error()));
    // The cast loses nothing, because the bound given above is the largest value the target holds:
    // 4294967295 still fits.
    return static_cast<std::uint32_t>(*value);
}

// null is an absent position, as when the member is missing.
JsonResult<std::optional<std::int32_t>> read_position(JsonReader& in) {
    // Null has to be tried before the number is read, since read_i64 is there for integers within
    // the 32-bit range.
    if (in.take_null())
        return std::nullopt;
    auto value = in.read_i64(std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(), "i32");
    if (!value)
        return std::unexpected(std::move(value.error()));
    return static_cast<std::int32_t>(*value);
}

// Fills the caller's window in place, one member per call of the callback. If a later member
// fails, the earlier ones are already stored, so the window must not be used after an error;
// read_config_record returns just the error then.
JsonResult<void> read_window(JsonReader& in, WindowConfig& window) {
    return in.read_record(window_shape, [&](std::size_t field, JsonReader& r) -> JsonResult<void> {
        switch (field) {
        case 0:
            return store(window.width, read_u32(r));
        case 1:
            return store(window.height, read_u32(r));
        case 2:
            return store(window.x, read_position(r));
        // Takes field 3, y. A fifth entry in window_fields would also land here unless it gets a
        // case of its own.
        default:
            return store(window.y, read_position(r));
        }
    });
}

// The field number is ignored because run_fields has a single entry; a second one would need a
// switch as in read_window.
JsonResult<void> read_run(JsonReader& in, RunConfig& run) {
    return in.read_record(run_shape, [&](std::size_t, JsonReader& r) -> JsonResult<void> {
        return store(run.step_delay_ms, r.read_u64());
    });
}

// Tests whether there is a text, not whether it is empty: an empty string is written as "" and
// stays distinct from null.
void write_optional(json::JsonWriter& w, const std::optional<std::string>& text) {
    if (text)
        w.string(*text);
    else
        w.null();
}

// Zero and negative positions are written as numbers; null stands for no position.
void write_position(json::JsonWriter& w, const std::optional<std::int32_t>& position) {
    if (position)
        w.integer(*position);
    else
        w.null();
}

// Both written forms come from here and differ in the style alone. The keys are spelled out a
// second time, so they must match the names in the field tables above, or the written text no
// longer fits the reader.
std::string write_config(const VelkConfig& config, json::JsonStyle style) {
    json::JsonWriter w(style);
    w.begin_object();
    w.key("window");
    w.begin_object();
    w.key("width");
    w.unsigned_integer(config.window.width);
    w.key("height");
    w.unsigned_integer(config.window.height);
    w.key("x");
    write_position(w, config.window.x);
    w.key("y");
    write_position(w, config.window.y);
    w.end_object();
    w.key("run");
    w.begin_object();
    w.key("stepDelayMs");
    w.unsigned_integer(config.run.step_delay_ms);
    w.end_object();
    w.key("lang");
    write_optional(w, config.lang);
    w.key("flowsBaseDir");
    write_optional(w, config.flows_base_dir);
    w.key("theme");
    write_optional(w, config.theme);
    w.end_object();
    return w.take();
}

} // namespace

JsonResult<VelkConfig> read_config_record(JsonReader& reader) {
    // Starts from the record's default values, so a member for which the callback is not called
    // keeps its default.
    VelkConfig config;
    auto read =
        reader.read_record(config_shape, [&](std::size_t field, JsonReader& r) -> JsonResult<void> {
            switch (field) {
            case 0:
                return read_window(r, config.window);
            case 1:
                return read_run(r, config.run);
            case 2:
                return store(config.lang, r.read_optional_string());
            case 3:
                return store(config.flows_base_dir, r.read_optional_string());
            default:
                return store(config.theme, r.read_optional_string());
            }
        });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return config;
}

// Reads a whole text rather than one value inside a larger one. The other overload leaves the
// reader usable after the record; this one also asks finish() whether the input ended properly,
// and fails if it did not.
JsonResult<VelkConfig> read_config_record(std::string_view json) {
    JsonReader reader(json);
    auto config = read_config_record(reader);
    if (!config)
        return config;
    if (auto end = reader.finish(); !end)
        return std::unexpected(std::move(end.error()));
    return config;
}

std::string config_file_text(const VelkConfig& config) {
    return write_config(config, json::JsonStyle::Pretty);
}

std::string config_json(const VelkConfig& config) {
    return write_config(config, json::JsonStyle::Compact);
}

} // namespace velk::app
