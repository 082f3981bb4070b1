/*
 * Flattens a JsonValue tree into a series of writer calls: a scalar gives one call, a container
 * gives a begin, its contents and an end. Open containers wait on a heap vector, so deep nesting
 * does not use up the call stack. No separators are sent; the writer must derive them from the
 * order of the calls.
 */
#pragma once

// A JsonValue written token by token through a writer's calls (JsonWriter,
// CompactText), nested to any depth: one frame per open array or object,
// nothing recurses.

#include "velk/base/json/json_value.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace velk::json {

template <class Writer>
void write_value_tokens(Writer& out, const JsonValue& v) {
    struct Frame {
        // Borrowed from the tree, so the value must stay unchanged until the walk ends.
        const JsonValue* container;
        std::size_t next;
    };
    std::vector<Frame> frames;
    const auto start = [&](const JsonValue& item) {
        const auto& storage = item.storage();
        switch (item.kind()) {
        case JsonKind::Null:
            out.null();
            break;
        case JsonKind::Bool:
            out.boolean(*std::get_if<bool>(&storage));
            break;
        case JsonKind::Unsigned:
            out.unsigned_integer(*std::get_if<std::uint64_t>(&storage));
            break;
        case JsonKind::Signed:
            out.integer(*std::get_if<std::int64_t>(&storage));
            break;
        case JsonKind::Float:
            out.number(*std::get_if<double>(&storage));
            break;
        case JsonKind::String:
            out.string(*std::get_if<std::string>(&storage));
            break;
        case JsonKind::Array:
            out.begin_array();
            frames.push_back({&item, 0});
            break;
        case JsonKind::Object:
            out.begin_object();
            frames.push_back({&item, 0});
            break;
        }
    };

    // A scalar root pushes no frame, and the loop below never runs.
    start(v);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (const JsonArray* items = top.container->as_array()) {
            if (top.next < items->size()) {
                // The index moves on before start runs: start may push a frame and reallocate the
                // vector, which leaves `top` dangling.
                start((*items)[top.next++]);
            } else {
                frames.pop_back();
                out.end_array();
            }
        } else {
            const JsonObject& members = *top.container->as_object();
            if (top.next < members.size()) {
                const JsonMember& member = members.members()[top.next++];
                out.key(member.name);
                // {"a":[null]} gives begin_object, key, begin_array, null, end_array, end_object.
                start(member.value);
            } else {
                frames.pop_back();
                out.end_object();
            }
        }
    }
}

} // namespace velk::json
