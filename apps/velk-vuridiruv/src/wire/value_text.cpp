// Values written as compact JSON by recursion.

#include "wire/value_text.hpp"

#include "velk/base/json/json_writer.hpp"
#include "wire/value_writer.hpp"

#include <vector>

namespace velk::app {
namespace {

// Levels of arrays and objects written by recursion. Each level takes at
// most the height of a Dict's tree in stack frames (below 64 for any Dict
// that fits in memory): some tens of kilobytes of stack at most, where
// contexts rarely go past three levels.
constexpr unsigned recursion_levels = 16;

void put_value(json::CompactText& out, const VelkValue& value, unsigned depth);

void put_members(json::CompactText& out, const velk::detail::DictNode* node, unsigned depth) {
    // In key order: the left subtree, the node's entry, the right subtree.
    while (node != nullptr) {
        if (node->left)
            put_members(out, node->left.get(), depth);
        out.key(node->key);
        put_value(out, node->value, depth);
        node = node->right.get();
    }
}

void put_items(json::CompactText& out, const std::vector<VelkValue>& items, unsigned depth) {
    out.begin_array();
    for (const VelkValue& item : items)
        put_value(out, item, depth);
    out.end_array();
}

// A value nested deeper than the recursion goes.
void put_deep(json::CompactText& out, const VelkValue& value) {
    json::JsonWriter deep;
    ValueWriter(false).write_iteratively(deep, value);
    out.compact_value(deep.text());
}

void put_value(json::CompactText& out, const VelkValue& value, unsigned depth) {
    switch (value.kind()) {
    case ValueKind::Null:
        out.null();
        return;
    case ValueKind::Bool:
        out.boolean(*value.as_bool());
        return;
    case ValueKind::Int:
        out.integer(*value.as_int());
        return;
    case ValueKind::Double:
        out.number(*value.as_double());
        return;
    case ValueKind::String:
        out.string(*value.as_string());
        return;
    case ValueKind::Ref: {
        const VelkRef& ref = *value.as_ref();
        out.begin_object();
        out.literal_key("$ref");
        out.string(ref.uri);
        if (ref.label) {
            out.literal_key("label");
            out.string(*ref.label);
        }
        out.end_object();
        return;
    }
    case ValueKind::CtxRef:
        out.begin_object();
        out.literal_key("$ctxref");
        out.string(value.as_ctx_ref()->path);
        out.end_object();
        return;
    case ValueKind::Template:
        out.begin_object();
        out.literal_key("$template");
        out.string(value.as_template()->text);
        out.end_object();
        return;
    case ValueKind::Array:
    case ValueKind::List:
    case ValueKind::Dict:
        break;
    }
    if (depth == recursion_levels) {
        put_deep(out, value);
        return;
    }
    if (const Dict* dict = value.as_dict()) {
        out.begin_object();
        put_members(out, dict->root(), depth + 1);
        out.end_object();
        return;
    }
    put_items(out, value.is(ValueKind::List) ? value.as_list()->items() : value.as_array()->items(),
              depth + 1);
}

} // namespace

void write_value_text(json::CompactText& out, const VelkValue& value) {
    put_value(out, value, 0);
}

void write_context_text(json::CompactText& out, const VelkValue& context) {
    if (context.is(ValueKind::Dict)) {
        put_value(out, context, 0);
    } else {
        out.begin_object();
        out.end_object();
    }
}

} // namespace velk::app
