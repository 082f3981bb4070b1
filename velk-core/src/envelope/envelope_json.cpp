// The JSON form of VelkEnvelope.

#include "velk/base/json/json_record_table.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/core/envelope.hpp"

namespace velk {

namespace {

using json::JsonReader;
using json::JsonResult;
using json::store;

// 255 is the largest value of a uint8_t; with it as the bound for the reader, the cast below loses
// nothing.
JsonResult<std::uint8_t> read_version(JsonReader& in) {
    const auto v = in.read_u64(255, "u8");
    if (!v) {
        return std::unexpected(v.error());
    }
    return static_cast<std::uint8_t>(*v);
}

// Maps each JSON key to the function that reads its value into the matching field. The keys have
// to agree with those written by write_envelope, so a new field needs an entry here and a line
// there.
constexpr auto envelope_table = json::record_table<VelkEnvelope>(
    "struct VelkEnvelope",
    {
        {{"alg"}, [](JsonReader& r, VelkEnvelope& e) { return store(e.alg, r.read_string()); }},
        {{"v"}, [](JsonReader& r, VelkEnvelope& e) { return store(e.v, read_version(r)); }},
        {{"type"}, [](JsonReader& r, VelkEnvelope& e) { return store(e.type, r.read_string()); }},
        {{"key_id"},
         [](JsonReader& r, VelkEnvelope& e) { return store(e.key_id, r.read_string()); }},
        {{"iv"}, [](JsonReader& r, VelkEnvelope& e) { return store(e.iv, r.read_string()); }},
        {{"data"}, [](JsonReader& r, VelkEnvelope& e) { return store(e.data, r.read_string()); }},
    });

} // namespace

json::JsonResult<VelkEnvelope> read_envelope(std::string_view text) {
    VelkEnvelope envelope;
    json::JsonReader reader(text);
    auto read = envelope_table.read(reader, envelope);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    // Reading the record is not enough: the reader must also finish without an error before the
    // envelope is returned, so a text that fails here yields no partial result.
    if (auto end = reader.finish(); !end) {
        return std::unexpected(std::move(end.error()));
    }
    return envelope;
}

// Writes the fields in a fixed order, the same as in the table above, in the compact style. The
// strings go out as they stand: `iv` and `data` already hold Base64 when they come from
// encrypt_envelope.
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
