/*
 * Converts between JSON values and VelkValues in both directions. Each direction first tries a
 * leaf function that handles whatever needs no descent; containers are walked with an explicit
 * stack of frames, so deep nesting uses heap memory and not the call stack. A frame collects its
 * converted children, and when it has no more, its result is placed into the frame below, or
 * returned if it was the last. Context conversion differs from the plain one only in turning
 * "$ref" objects into Refs.
 */
#include "velk/core/json_velk.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace velk::json {
namespace {

// Kept unsigned so that comparing it with an unsigned JSON number mixes no signs.
constexpr auto int_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The "$ref" object of a context value as a Ref; none for other objects.
std::optional<VelkValue> context_ref(const JsonObject& object) {
    // An object without a String "$ref" is no reference and is walked as an ordinary Dict. A label
    // that is not a String is dropped, and so are members other than these two.
    const JsonValue* uri = object.find("$ref");
    if (uri == nullptr || uri->as_string() == nullptr) {
        return std::nullopt;
    }
    VelkRef ref{*uri->as_string(), std::nullopt};
    if (const JsonValue* label = object.find("label"); label != nullptr && label->as_string()) {
        ref.label = *label->as_string();
    }
    return VelkValue::ref(std::move(ref));
}

// A JSON value that needs no descent, converted; none for arrays and objects
// still to be walked.
std::optional<VelkValue> json_leaf(const JsonValue& json, bool refs) {
    const auto& storage = json.storage();
    switch (json.kind()) {
    case JsonKind::Null:
        return VelkValue::null();
    case JsonKind::Bool:
        return VelkValue::boolean(std::get<bool>(storage));
    case JsonKind::Unsigned: {
        const std::uint64_t u = std::get<std::uint64_t>(storage);
        // 9223372036854775807 still fits an Int; 9223372036854775808 does not and becomes a
        // Double, which may round large values.
        if (u <= int_max) {
            return VelkValue::integer(static_cast<std::int64_t>(u));
        }
        return VelkValue::number(static_cast<double>(u));
    }
    case JsonKind::Signed:
        return VelkValue::integer(std::get<std::int64_t>(storage));
    case JsonKind::Float:
        return VelkValue::number(std::get<double>(storage));
    case JsonKind::String:
        return VelkValue::string(std::get<std::string>(storage));
    case JsonKind::Array:
        return std::nullopt;
    case JsonKind::Object:
        // An empty result from context_ref has the same meaning as the one for arrays: the caller
        // must open a frame for this object.
        if (refs) {
            return context_ref(std::get<JsonObject>(storage));
        }
        return std::nullopt;
    }
    return VelkValue::null();
}

// Depth first. For {"a":[1,2]} the root frame opens a second frame named "a", which collects 1 and
// 2; the finished Array is then inserted under "a" in the root's entries, and the root Dict is
// returned.
VelkValue json_to_velk(const JsonValue& root, bool refs) {
    if (auto leaf = json_leaf(root, refs)) {
        return std::move(*leaf);
    }
    // The pointers borrow from root, which must stay unchanged during the walk. Only one of items
    // and entries is filled, depending on whether source is an array or an object.
    struct Frame {
        const JsonValue* source;
        const std::string* name; // under which the result goes into the parent's Dict
        std::size_t next = 0;
        std::vector<VelkValue> items;
        Dict entries;
    };
    std::vector<Frame> frames;
    frames.push_back(Frame{&root, nullptr, 0, {}, {}});

    const auto place = [](Frame& parent, const std::string* name, VelkValue value) {
        // A null name marks a child of an array. In a Dict, a repeated name keeps the value placed
        // last.
        if (name != nullptr) {
            parent.entries.insert_or_assign(*name, std::move(value));
        } else {
            parent.items.push_back(std::move(value));
        }
    };

    while (true) {
        // This reference is dead once frames.push_back runs, as the vector may reallocate. The
        // loop therefore starts over after a push and fetches the top again.
        Frame& top = frames.back();
        const JsonValue* child = nullptr;
        const std::string* name = nullptr;
        if (const JsonArray* items = top.source->as_array()) {
            if (top.next < items->size()) {
                // next advances before the child is opened, so the parent continues with the
                // following child when it becomes the top again.
                child = &(*items)[top.next++];
            }
        } else if (const JsonObject* members = top.source->as_object()) {
            if (top.next < members->size()) {
                const JsonMember& member = members->members()[top.next++];
                child = &member.value;
                name = &member.name;
            }
        }
        if (child != nullptr) {
            if (auto leaf = json_leaf(*child, refs)) {
                place(top, name, std::move(*leaf));
            } else {
                frames.push_back(Frame{child, name, 0, {}, {}});
            }
            continue;
        }

        VelkValue done = top.source->as_array() != nullptr
                             ? VelkValue::array(Array(std::move(top.items)))
                             : VelkValue::dict(std::move(top.entries));
        // Read before pop_back destroys the frame. The pointed-to string belongs to the source
        // document and stays valid.
        const std::string* done_name = top.name;
        frames.pop_back();
        if (frames.empty()) {
            return done;
        }
        place(frames.back(), done_name, std::move(done));
    }
}

JsonValue single_member(std::string name, JsonValue value) {
    std::vector<JsonMember> members;
    members.push_back(JsonMember{std::move(name), std::move(value)});
    return JsonValue::object(JsonObject::from_members(std::move(members)));
}

// A VelkValue that needs no descent, converted; none for Array, List and Dict.
std::optional<JsonValue> velk_leaf(const VelkValue& value) {
    switch (value.kind()) {
    case ValueKind::Null:
        return JsonValue::null();
    case ValueKind::Bool:
        return JsonValue::boolean(*value.as_bool());
    case ValueKind::Int:
        return JsonValue::integer(*value.as_int());
    case ValueKind::Double: {
        const double d = *value.as_double();
        // JSON has no notation for infinities or NaN, so these become null and do not come back as
        // Doubles.
        return std::isfinite(d) ? JsonValue::number(d) : JsonValue::null();
    }
    case ValueKind::String:
        return JsonValue::string(*value.as_string());
    // Writes the shape that context_ref reads, leaving out "label" when there is none, so
    // json_to_context_value restores the Ref. The "$ctxref" and "$template" objects below come
    // back from it as Dicts.
    case ValueKind::Ref: {
        const VelkRef& ref = *value.as_ref();
        std::vector<JsonMember> members;
        members.push_back(JsonMember{"$ref", JsonValue::string(ref.uri)});
        if (ref.label) {
            members.push_back(JsonMember{"label", JsonValue::string(*ref.label)});
        }
        return JsonValue::object(JsonObject::from_members(std::move(members)));
    }
    case ValueKind::CtxRef:
        return single_member("$ctxref", JsonValue::string(value.as_ctx_ref()->path));
    case ValueKind::Template:
        return single_member("$template", JsonValue::string(value.as_template()->text));
    case ValueKind::Array:
    case ValueKind::Dict:
    case ValueKind::List:
        return std::nullopt;
    }
    return JsonValue::null();
}

} // namespace

VelkValue json_to_velk_value(const JsonValue& json) {
    return json_to_velk(json, false);
}

VelkValue json_to_context_value(const JsonValue& json) {
    return json_to_velk(json, true);
}

// Mirrors json_to_velk in the other direction. Array and List both become JSON arrays, so the
// difference between them is lost.
JsonValue velk_value_to_json(const VelkValue& value) {
    if (auto leaf = velk_leaf(value)) {
        return std::move(*leaf);
    }
    // Children are gathered as pointers when the frame opens, which gives sequences and Dicts the
    // same indexed walk. They borrow from value, which must outlive the loop.
    struct Frame {
        // Items of an Array or List, or entries of a Dict (then `names` is set).
        std::vector<const VelkValue*> children;
        std::vector<const std::string*> names;
        const std::string* name; // under which the result goes into the parent
        bool dict = false;
        std::size_t next = 0;
        JsonArray items;
        std::vector<JsonMember> members;
    };
    const auto open = [](const VelkValue& container, const std::string* name) {
        Frame frame{{}, {}, name, container.is(ValueKind::Dict), 0, {}, {}};
        if (const Dict* dict = container.as_dict()) {
            frame.children.reserve(dict->size());
            frame.names.reserve(dict->size());
            // entry is a loop variable, yet the addresses are kept after it ends. This relies on
            // DictEntry referring to the Dict's own key and value; with copies inside it, the
            // pointers would dangle.
            for (const DictEntry entry : *dict) {
                frame.names.push_back(&entry.key);
                frame.children.push_back(&entry.value);
            }
        } else {
            const auto& items = container.is(ValueKind::List) ? container.as_list()->items()
                                                              : container.as_array()->items();
            frame.children.reserve(items.size());
            for (const VelkValue& item : items) {
                frame.children.push_back(&item);
            }
        }
        return frame;
    };
    std::vector<Frame> frames;
    frames.push_back(open(value, nullptr));

    const auto place = [](Frame& parent, const std::string* name, JsonValue json) {
        if (name != nullptr) {
            parent.members.push_back(JsonMember{*name, std::move(json)});
        } else {
            parent.items.push_back(std::move(json));
        }
    };

    while (true) {
        Frame& top = frames.back();
        if (top.next < top.children.size()) {
            const std::size_t index = top.next++;
            const VelkValue& child = *top.children[index];
            // Reached only with at least one child, so empty names here means a sequence and not
            // an empty Dict.
            const std::string* name = top.names.empty() ? nullptr : top.names[index];
            if (auto leaf = velk_leaf(child)) {
                place(top, name, std::move(*leaf));
            } else {
                frames.push_back(open(child, name));
            }
            continue;
        }

        // The flag is needed because an empty Dict and an empty Array both have no names, yet must
        // yield {} and [].
        JsonValue done = top.dict
                             ? JsonValue::object(JsonObject::from_members(std::move(top.members)))
                             : JsonValue::array(std::move(top.items));
        const std::string* done_name = top.name;
        frames.pop_back();
        if (frames.empty()) {
            return done;
        }
        // top no longer exists at this point; the parent has to be fetched anew from frames.
        place(frames.back(), done_name, std::move(done));
    }
}

// Wraps a copy of the Dict in a value so that the general walk can take it.
JsonValue dict_to_json(const Dict& dict) {
    return velk_value_to_json(VelkValue::dict(dict));
}

} // namespace velk::json
