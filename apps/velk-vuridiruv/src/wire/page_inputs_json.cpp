// StepInput and RefInput as the page sends them, by the strict record reader.

#include "velk/app/page_inputs.hpp"
#include "velk/base/json/json_reader.hpp"

namespace velk::app {
namespace {

using json::FieldPresence;
using json::JsonField;
using json::JsonReader;
using json::JsonRecordShape;
using json::JsonResult;
using json::store;

constexpr JsonField step_input_fields[] = {{"position"}, {"key"}, {"value"}};
// Each field is named without a presence, unlike label below. The order gives the numbers used in
// read_step_input: position 0, key 1, value 2.
constexpr JsonRecordShape step_input_shape{"struct StepInput", step_input_fields};

// The array form needs both values; a null label is none.
constexpr JsonField ref_input_fields[] = {{"uri"}, {"label", FieldPresence::Optional}};
constexpr JsonRecordShape ref_input_shape{"struct RefInput", ref_input_fields};

} // namespace

// Reads one record at the reader's current place and does not call finish(), so the caller can go
// on with what follows. The input is filled member by member, and on failure the partly filled
// record is dropped in favour of the error.
JsonResult<StepInput> read_step_input(JsonReader& reader) {
    StepInput input;
    auto read = reader.read_record(step_input_shape, [&](std::size_t field, JsonReader& r) {
        switch (field) {
        case 0:
            return store(input.position, r.read_u64());
        case 1:
            return store(input.key, r.read_string());
        // Field 2, the value, is read as a string like the key; it is not interpreted here.
        default:
            return store(input.value, r.read_string());
        }
    });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return input;
}

JsonResult<RefInput> read_ref_input(JsonReader& reader) {
    RefInput input;
    auto read = reader.read_record(ref_input_shape, [&](std::size_t field, JsonReader& r) {
        if (field == 0)
            return store(input.uri, r.read_string());
        // Field 1, the label. The optional reader matches the Optional presence in
        // ref_input_fields; a change to one needs the other.
        return store(input.label, r.read_optional_string());
    });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return input;
}

} // namespace velk::app
