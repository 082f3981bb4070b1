/*
 * Looks up a node inside a JSON document by a dotted path and turns a found node into a VelkValue.
 * The walk splits the path at its dots and descends one segment at a time, reading a segment as an
 * index in an array and as a member name in an object.
 */
#include "velk/core/json_path.hpp"

#include "velk/base/json/json_writer.hpp"
#include "velk/core/json_velk.hpp"

#include <cstdint>
#include <limits>
#include <optional>

namespace velk::json {
namespace {

// "+"? digits, nothing else; none when malformed or beyond 64 bits.
std::optional<std::uint64_t> parse_index(std::string_view segment) noexcept {
    if (!segment.empty() && segment.front() == '+') {
        segment.remove_prefix(1);
    }
    if (segment.empty()) {
        return std::nullopt;
    }
    std::uint64_t index = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (const char c : segment) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned arithmetic would wrap silently. With index
        // 1844674407370955161 a digit of 5 just reaches the maximum and passes; for 6 the limit
        // drops to 1844674407370955160 and the segment is rejected.
        if (index > (max - digit) / 10) {
            return std::nullopt;
        }
        index = index * 10 + digit;
    }
    return index;
}

const JsonValue* step(const JsonValue& node, std::string_view segment) noexcept {
    if (const JsonArray* items = node.as_array()) {
        const auto index = parse_index(segment);
        if (!index || *index >= items->size()) {
            return nullptr;
        }
        return &(*items)[static_cast<std::size_t>(*index)];
    }
    if (const JsonObject* members = node.as_object()) {
        return members->find(segment);
    }
    return nullptr;
}

} // namespace

// The result points into document and lives no longer than it. An empty path is one empty segment,
// so it asks an object for the member named "" and does not return the document itself.
const JsonValue* json_path_get(const JsonValue& document, std::string_view path) noexcept {
    const JsonValue* node = &document;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = path.find('.', start);
        const std::string_view segment =
            dot == std::string_view::npos ? path.substr(start) : path.substr(start, dot - start);
        node = step(*node, segment);
        if (node == nullptr || dot == std::string_view::npos) {
            return node;
        }
        start = dot + 1;
    }
}

VelkValue json_leaf_value(const JsonValue& node) {
    if (node.is(JsonKind::Array) || node.is(JsonKind::Object)) {
        return VelkValue::string(write_json(node, JsonStyle::Compact));
    }
    return json_to_velk_value(node);
}

} // namespace velk::json
