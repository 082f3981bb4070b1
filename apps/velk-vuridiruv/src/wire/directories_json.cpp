/*
 * Writes the flows directory information as one compact JSON object, with the strings and the flag
 * taken over unchanged.
 */
#include "wire/directories_json.hpp"

#include "velk/base/json/json_writer.hpp"

namespace velk::app {

std::string flows_dir_info_json(const FlowsDirInfo& info) {
    json::JsonWriter w;
    w.begin_object();
    w.key("base");
    w.string(info.base);
    w.key("default_base");
    w.string(info.default_base);
    w.key("is_default");
    w.boolean(info.is_default);
    w.key("env_override");
    // The key is already written, so a missing override still needs a value: null.
    if (info.env_override)
        w.string(*info.env_override);
    else
        w.null();
    w.end_object();
    return w.take();
}

} // namespace velk::app
