// The JSON form of VelkEnvelope.

#include "velk/core/envelope.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

namespace velk {

namespace {

constexpr json::JsonField envelope_fields[] = {
    {"alg"}, {"v"}, {"type"}, {"key_id"}, {"iv"}, {"data"},
};
constexpr json::JsonRecordShape envelope_shape{"struct VelkEnvelope", envelope_fields};

json::JsonResult<void> read_text(std::string& target, json::JsonReader& in) {
    auto text = in.read_string();
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    target = std::move(*text);
    return {};
}

json::JsonResult<void> read_version(std::uint8_t& target, json::JsonReader& in) {
    const auto v = in.read_u64(255, "u8");
    if (!v) {
        return std::unexpected(v.error());
    }
    target = static_cast<std::uint8_t>(*v);
    return {};
}

} // namespace

json::JsonResult<VelkEnvelope> read_envelope(std::string_view text) {
    VelkEnvelope envelope;
    json::JsonReader reader(text);
    auto read = reader.read_record(
        envelope_shape, [&](std::size_t field, json::JsonReader& in) -> json::JsonResult<void> {
            switch (field) {
            case 0:
                return read_text(envelope.alg, in);
            case 1:
                return read_version(envelope.v, in);
            case 2:
                return read_text(envelope.type, in);
            case 3:
                return read_text(envelope.key_id, in);
            case 4:
                return read_text(envelope.iv, in);
            default:
                return read_text(envelope.data, in);
            }
        });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    if (auto end = reader.finish(); !end) {
        return std::unexpected(std::move(end.error()));
    }
    return envelope;
}

std::string write_envelope(const VelkEnvelope& envelope) {
    json::JsonWriter out(json::JsonStyle::Compact);
    out.begin_object();
    out.key("alg");
    out.string(envelope.alg);
    out.key("v");
    out.unsigned_integer(envelope.v);
    out.key("type");
    out.string(envelope.type);
    out.key("key_id");
    out.string(envelope.key_id);
    out.key("iv");
    out.string(envelope.iv);
    out.key("data");
    out.string(envelope.data);
    out.end_object();
    return out.take();
}

} // namespace velk
