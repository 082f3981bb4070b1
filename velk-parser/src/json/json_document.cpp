// The JSON flow document: the top-level record (id, version, description,
// elements or steps; object or four-item array), the milestone markers among
// the top-level items and the assembly of the flow.
//
// The whole text is read first, so every error of the JSON text and of its top
// level comes before any element's error. Element indices count the markers;
// positions in the flow (milestone members, loose) do not.

#include "json/json_flow_reader.hpp"
#include "velk/base/json/json_record_table.hpp"
#include "velk/parser/json_flow.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>
#include <vector>

namespace velk {

namespace {

using json::JsonValue;

struct RawFlow {
    std::string id;
    std::string version;
    std::optional<std::string> description;
    std::vector<JsonValue> elements;
};

json::JsonResult<void> read_elements(json::JsonReader& r, RawFlow& raw) {
    return r.read_array("a sequence", [&raw](json::JsonReader& items) {
        auto item = items.read_value();
        if (!item)
            return json::JsonResult<void>(std::unexpected(std::move(item.error())));
        raw.elements.push_back(std::move(*item));
        return json::JsonResult<void>();
    });
}

using json::FieldPresence;
using json::JsonReader;
using json::store;

constexpr auto raw_table = json::record_table<RawFlow>(
    "struct RawFlow",
    {
        {{"id", FieldPresence::Required},
         [](JsonReader& r, RawFlow& raw) { return store(raw.id, r.read_string()); }},
        {{"version", FieldPresence::Required},
         [](JsonReader& r, RawFlow& raw) { return store(raw.version, r.read_string()); }},
        {{"description", FieldPresence::Optional},
         [](JsonReader& r, RawFlow& raw) {
             return store(raw.description, r.read_optional_string());
         }},
        {{"elements", FieldPresence::Required, "steps"}, &read_elements},
    });

std::expected<RawFlow, LoadError> read_raw_flow(std::string_view text) {
    RawFlow raw;
    json::JsonReader reader(text);
    auto read = raw_table.read(reader, raw);
    if (read)
        read = reader.finish();
    if (!read)
        return std::unexpected(LoadError::invalid_json(read.error().text()));
    return raw;
}

// The "kind" of a top-level item when it is a string.
const std::string* item_kind(const JsonValue& item) noexcept {
    return jsonflow::optional_string(item, "kind");
}

bool is_marker(const JsonValue& item) noexcept {
    const std::string* kind = item_kind(item);
    return kind != nullptr && *kind == "no-op";
}

// A marker opens a milestone: its "id" or "noop-{index}", its required
// "title", its optional "description".
std::expected<Milestone, LoadError> read_marker(const JsonValue& item, std::uint64_t index) {
    Milestone milestone;
    const std::string* id = jsonflow::optional_string(item, "id");
    milestone.id = id != nullptr ? *id : fmt::format("noop-{}", index);
    auto title = jsonflow::require_string(item, "title", "no-op", index);
    if (!title)
        return std::unexpected(std::move(title.error()));
    milestone.title = std::move(*title);
    if (const std::string* description = jsonflow::optional_string(item, "description"))
        milestone.description = *description;
    return milestone;
}

// An item whose element is built is not looked at again.
void release(JsonValue& item) noexcept {
    item = JsonValue();
}

Flow assemble(RawFlow& raw, std::vector<Element> elements) {
    Flow flow = new_flow(std::move(raw.id), std::move(raw.version), std::move(elements));
    flow.description = std::move(raw.description);
    return flow;
}

} // namespace

std::expected<FlowDocument, LoadError> read_json_flow(std::string_view text) {
    auto raw = read_raw_flow(text);
    if (!raw)
        return std::unexpected(std::move(raw.error()));

    std::vector<Element> elements;
    elements.reserve(raw->elements.size());
    std::vector<Milestone> milestones;
    std::vector<std::size_t> loose;
    std::optional<Milestone> open;

    // Each item's tree is let go once it is read (release), so that the
    // document's tree and the flow built from it do not lie in memory whole
    // side by side.
    std::uint64_t index = 0;
    for (JsonValue& item : raw->elements) {
        const std::string* kind = item_kind(item);
        if (kind == nullptr)
            return std::unexpected(LoadError::missing_field(index, "unknown", "kind"));
        if (*kind == "no-op") {
            if (open)
                milestones.push_back(std::move(*open));
            auto marker = read_marker(item, index);
            if (!marker)
                return std::unexpected(std::move(marker.error()));
            open = std::move(*marker);
        } else {
            auto element = jsonflow::read_json_element(item, index);
            if (!element)
                return std::unexpected(std::move(element.error()));
            (open ? open->members : loose).push_back(elements.size());
            elements.push_back(std::move(*element));
        }
        release(item);
        ++index;
    }
    if (open)
        milestones.push_back(std::move(*open));

    FlowDocument document;
    static_cast<Flow&>(document) = assemble(*raw, std::move(elements));
    document.milestones = std::move(milestones);
    document.loose = std::move(loose);
    return document;
}

std::expected<Flow, LoadError> read_json_flow_without_milestones(std::string_view text) {
    auto raw = read_raw_flow(text);
    if (!raw)
        return std::unexpected(std::move(raw.error()));

    std::vector<Element> elements;
    elements.reserve(raw->elements.size());
    std::uint64_t index = 0;
    for (JsonValue& item : raw->elements) {
        // Markers are skipped unchecked; an item without a string "kind" is
        // the element reader's to refuse.
        if (!is_marker(item)) {
            auto element = jsonflow::read_json_element(item, index);
            if (!element)
                return std::unexpected(std::move(element.error()));
            elements.push_back(std::move(*element));
        }
        release(item);
        ++index;
    }
    return assemble(*raw, std::move(elements));
}

} // namespace velk
