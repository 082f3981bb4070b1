// The strict JSON reader as a record reader (JsonReader): a small recursive
// record shape read from arbitrary text, with its duplicate-field and
// missing-field refusals, typed values and arrays. When the text also reads
// as a JsonValue, the record read from that value must succeed and fail
// alike and give the same fields.

#include "fuzz_check.hpp"
#include "velk/core/json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using velk::json::FieldPresence;
using velk::json::JsonField;
using velk::json::JsonReader;
using velk::json::JsonRecordShape;
using velk::json::JsonResult;

constexpr std::array<JsonField, 5> fields{{
    {"name", FieldPresence::Required},
    {"count", FieldPresence::Optional, "n"},
    {"items", FieldPresence::Defaulted},
    {"child", FieldPresence::Defaulted},
    {"any", FieldPresence::Defaulted},
}};
constexpr JsonRecordShape shape{"struct FuzzRecord", fields};

JsonResult<void> read_record(JsonReader& reader, std::string& log);

// What was read of one field, appended to `log`.
JsonResult<void> read_field(std::size_t field, JsonReader& r, std::string& log) {
    switch (field) {
    case 0: {
        auto name = r.read_optional_string();
        if (!name)
            return std::unexpected(name.error());
        log += name->value_or("<null>");
        return {};
    }
    case 1: {
        if (r.peek() == velk::json::JsonKind::Float) {
            auto d = r.read_f64();
            if (!d)
                return std::unexpected(d.error());
            log += std::to_string(*d);
            return {};
        }
        auto i = r.read_i64(-1000, 1000000, "a count");
        if (!i)
            return std::unexpected(i.error());
        log += std::to_string(*i);
        return {};
    }
    case 2:
        return r.read_array("a list of items", [&log](JsonReader& item) -> JsonResult<void> {
            if (item.take_null()) {
                log += "null,";
                return {};
            }
            if (item.peek() == velk::json::JsonKind::Bool) {
                auto b = item.read_bool();
                if (!b)
                    return std::unexpected(b.error());
                log += *b ? "t," : "f,";
                return {};
            }
            auto u = item.read_u64(1u << 20, "a small number");
            if (!u)
                return std::unexpected(u.error());
            log += std::to_string(*u) + ",";
            return {};
        });
    case 3:
        log += "{";
        if (auto child = read_record(r, log); !child)
            return child;
        log += "}";
        return {};
    default:
        if (r.peek() == velk::json::JsonKind::String) {
            auto s = r.read_string();
            if (!s)
                return std::unexpected(s.error());
            log += *s;
            return {};
        }
        return r.skip_value();
    }
}

// Appends what was read to `log`, field by field in the shape's order (a
// JsonValue keeps its members sorted by name, a text in document order), so
// that two readings can be compared.
JsonResult<void> read_record(JsonReader& reader, std::string& log) {
    std::array<std::string, fields.size()> parts;
    auto read = reader.read_record(shape, [&parts](std::size_t field, JsonReader& r) {
        parts[field] = "f" + std::to_string(field) + ":";
        return read_field(field, r, parts[field]);
    });
    for (const std::string& part : parts)
        log += part;
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string text_log;
    JsonReader text_reader(text);
    auto from_text = read_record(text_reader, text_log);
    if (from_text)
        from_text = text_reader.finish();
    if (!from_text)
        (void)from_text.error().text();

    const auto value = velk::json::parse_json(text);
    if (!value)
        return 0;
    std::string value_log;
    JsonReader value_reader(*value);
    auto from_value = read_record(value_reader, value_log);
    if (from_value)
        from_value = value_reader.finish();
    if (!from_value)
        velk::fuzz::check(!from_value.error().has_position(),
                          "an error read from a value has a position");

    // A text with a repeated field reads as a value (the last one stays) but
    // not as a record; otherwise both readings agree.
    if (from_text) {
        velk::fuzz::check(from_value.has_value(), "a record reads from its text but not its value",
                          from_value ? "" : from_value.error().text());
        velk::fuzz::check(text_log == value_log, "text and value readings differ",
                          text_log + "\n----\n" + value_log);
    }
    return 0;
}
