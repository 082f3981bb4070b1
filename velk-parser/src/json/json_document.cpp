// The JSON flow document: the top-level record (id, version, description,
// elements or steps; object or four-item array), the milestone markers among
// the top-level items and the assembly of the flow.
//
// Each top-level item is converted right after it is read and its tree let
// go, so the trees of all items never lie in memory at once. Every error of
// the JSON text and of its top level still comes before any element's error:
// after an item fails to convert, its error is kept, the later items are read
// (the text may yet fail) but no longer converted, and the element's error is
// answered only when the text and the top level read well. Element indices
// count the markers; positions in the flow (milestone members, loose) do not.

#include "json/json_flow_reader.hpp"
#include "velk/base/json/json_record_table.hpp"
#include "velk/parser/json_flow.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

namespace velk {

namespace {

using json::JsonValue;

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

// Turns the top-level items into elements (handed on) and, when the markers
// are kept, milestones, one item at a time as the text is read.
class ItemConverter {
public:
    ItemConverter(bool keep_markers, const ElementHandler& take) noexcept
        : keep_markers_(keep_markers), take_(take) {}

    // Reads the item at `items` whole and converts it, unless an earlier one
    // failed; its tree goes when this returns. Fails only as the text does.
    json::JsonResult<void> read(json::JsonReader& items) {
        auto item = items.read_value();
        if (!item)
            return std::unexpected(std::move(item.error()));
        if (!failure_) {
            if (auto converted = convert(*item); !converted)
                failure_ = std::move(converted.error());
        }
        ++index_;
        return {};
    }

    // The first item's error, when one failed.
    [[nodiscard]] std::optional<LoadError>& failure() noexcept { return failure_; }

    // Moves the milestones and loose positions into `document`.
    void finish(FlowDocument& document) {
        close_open();
        document.milestones = std::move(milestones_);
        document.loose = std::move(loose_);
    }

private:
    std::expected<void, LoadError> convert(const JsonValue& item) {
        if (!keep_markers_) {
            // Markers are skipped unchecked; an item without a string "kind"
            // is the element reader's to refuse.
            return is_marker(item) ? std::expected<void, LoadError>() : hand_on(item, loose_);
        }
        const std::string* kind = item_kind(item);
        if (kind == nullptr)
            return std::unexpected(LoadError::missing_field(index_, "unknown", "kind"));
        if (*kind != "no-op")
            return hand_on(item, open_ ? open_->members : loose_);
        close_open();
        auto marker = read_marker(item, index_);
        if (!marker)
            return std::unexpected(std::move(marker.error()));
        open_ = std::move(*marker);
        return {};
    }

    // The element of `item`, its position noted in `section`.
    std::expected<void, LoadError> hand_on(const JsonValue& item,
                                           std::vector<std::size_t>& section) {
        auto element = jsonflow::read_json_element(item, index_);
        if (!element)
            return std::unexpected(std::move(element.error()));
        const std::size_t position = position_++;
        section.push_back(position);
        take_(position, std::move(*element));
        return {};
    }

    void close_open() {
        if (open_) {
            milestones_.push_back(std::move(*open_));
            open_.reset();
        }
    }

    bool keep_markers_;
    const ElementHandler& take_;
    std::uint64_t index_ = 0;
    std::size_t position_ = 0;
    std::optional<LoadError> failure_;
    std::vector<Milestone> milestones_;
    std::optional<Milestone> open_;
    std::vector<std::size_t> loose_;
};

// The top-level record; its items go to `items` as they are read.
struct RawFlow {
    std::string id;
    std::string version;
    std::optional<std::string> description;
    ItemConverter* items = nullptr;
};

json::JsonResult<void> read_elements(json::JsonReader& r, RawFlow& raw) {
    return r.read_array("a sequence",
                        [&raw](json::JsonReader& items) { return raw.items->read(items); });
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

// The whole document, its elements handed to `take`.
std::expected<FlowDocument, LoadError> read_document(std::string_view text, bool keep_markers,
                                                     const ElementHandler& take) {
    ItemConverter items(keep_markers, take);
    RawFlow raw;
    raw.items = &items;
    json::JsonReader reader(text);
    auto read = raw_table.read(reader, raw);
    if (read)
        read = reader.finish();
    if (!read)
        return std::unexpected(LoadError::invalid_json(read.error().text()));
    if (items.failure())
        return std::unexpected(std::move(*items.failure()));

    FlowDocument document;
    static_cast<Flow&>(document) = new_flow(std::move(raw.id), std::move(raw.version), {});
    document.description = std::move(raw.description);
    items.finish(document);
    return document;
}

} // namespace

std::expected<FlowDocument, LoadError> read_json_flow(std::string_view text,
                                                      const ElementHandler& on_element) {
    return read_document(text, true, on_element);
}

std::expected<FlowDocument, LoadError> read_json_flow(std::string_view text) {
    return keeping_elements(
        [text](const ElementHandler& on_element) { return read_json_flow(text, on_element); });
}

std::expected<Flow, LoadError> read_json_flow_without_milestones(std::string_view text,
                                                                 const ElementHandler& on_element) {
    auto document = read_document(text, false, on_element);
    if (!document)
        return std::unexpected(std::move(document.error()));
    return std::move(static_cast<Flow&>(*document));
}

std::expected<Flow, LoadError> read_json_flow_without_milestones(std::string_view text) {
    return keeping_elements([text](const ElementHandler& on_element) {
        return read_json_flow_without_milestones(text, on_element);
    });
}

} // namespace velk
