// The values that runs exchange with the page: timestamps, context
// snapshots, await options, the context and the answer of a resume.

#include "run/timestamp_text.hpp"
#include "velk/app/renderings.hpp"
#include "velk/app/runs.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/base/text/text.hpp"
#include "velk/core/json_velk.hpp"
#include "wire/run_json.hpp"

#include <cstdint>
#include <limits>

namespace velk::app {

std::string now_timestamp() {
    return current_timestamp();
}

const std::string& current_timestamp() {
    // Records and trail entries take several stamps per element; within one
    // second the text is the same, so each thread formats it once a second.
    thread_local TimestampText stamps;
    thread_local std::string text;
    const std::string_view now = stamps.of(current_second());
    if (now != text)
        text.assign(now);
    return text;
}

json::JsonValue context_json(const VelkValue& context) {
    if (const Dict* dict = context.as_dict())
        return dict_to_json(*dict);
    return json::JsonValue::object();
}

std::string options_to_json(std::span<const VelkRef> options) {
    json::JsonWriter out;
    write_options(out, options);
    return out.take();
}

VelkValue json_to_value(const json::JsonValue& value) {
    return json::json_to_context_value(value);
}

namespace {

// The reader's refusal of a value that is no object, placed at the value.
json::JsonError not_a_map(std::string_view text) {
    json::JsonReader reader(text);
    constexpr std::string_view expecting = "a map";
    // Each typed read refuses what it does not expect with "invalid type:
    // {what came}, expected {expecting}": an array by the number reader,
    // everything else by the array reader.
    if (reader.peek() == json::JsonKind::Array) {
        auto refused = reader.read_u64(std::numeric_limits<std::uint64_t>::max(), expecting);
        return refused ? reader.error_here("invalid type: sequence, expected a map")
                       : refused.error();
    }
    auto refused = reader.read_array(expecting, [](json::JsonReader& r) { return r.skip_value(); });
    return refused ? reader.error_here("invalid type, expected a map") : refused.error();
}

} // namespace

json::JsonResult<VelkValue> context_from_json(std::string_view text) {
    if (text.empty())
        return new_dict_value();
    auto parsed = json::parse_json(text);
    if (!parsed)
        return std::unexpected(std::move(parsed.error()));
    const json::JsonObject* members = parsed->as_object();
    if (members == nullptr)
        return std::unexpected(not_a_map(text));
    VelkValue context = new_dict_value();
    for (const json::JsonMember& member : *members)
        context = set_path(std::move(context), member.name, json_to_value(member.value));
    return context;
}

VelkValue answer_value(const std::optional<std::string>& value,
                       const std::optional<std::vector<RefInput>>& refs, bool multiple_choice) {
    if (refs) {
        std::vector<VelkValue> items;
        items.reserve(refs->size());
        for (const RefInput& ref : *refs)
            items.push_back(VelkValue::ref(VelkRef{ref.uri, ref.label}));
        return VelkValue::array(Array(std::move(items)));
    }
    const std::string_view text = value ? std::string_view(*value) : std::string_view();
    if (!multiple_choice)
        return VelkValue::string(std::string(text));
    std::vector<VelkValue> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece = trim_white_space(text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!piece.empty())
            pieces.push_back(VelkValue::string(std::string(piece)));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return VelkValue::list(VelkValueList(std::move(pieces)));
}

} // namespace velk::app
