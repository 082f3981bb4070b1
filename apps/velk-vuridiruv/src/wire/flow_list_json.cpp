/*
 * Turns the flow list into a compact JSON array, one object per entry.
 */
#include "wire/flow_list_json.hpp"

#include "velk/base/json/json_writer.hpp"

namespace velk::app {

std::string flow_list_json(std::span<const FlowListEntry> entries) {
    json::JsonWriter out;
    out.begin_array();
    // No entries leave the loop unused and give an empty array, not null.
    for (const FlowListEntry& entry : entries) {
        out.begin_object();
        out.key("name");
        out.string(entry.name);
        out.key("path");
        out.string(entry.path);
        out.end_object();
    }
    out.end_array();
    return out.take();
}

} // namespace velk::app
