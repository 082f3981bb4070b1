#pragma once

// A value's compact JSON text (write_json(value_to_json(value)),
// renderings.hpp) through a CompactText: a run writes its context once per
// element, and this is the fast path for it. The first levels of nesting
// are walked by recursion; deeper ones go through ValueWriter, which never
// recurses.

#include "velk/base/json/compact_text.hpp"
#include "velk/core/value.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

// Writes `value` as the next value of `out` when it is no container (its
// text is the same in any writer: a scalar, or the one-level object of a
// reference or template) and answers true; answers false, having written
// nothing, for an Array, List or Dict. `Writer`: json::CompactText or
// json::JsonWriter.
template <class Writer>
bool write_scalar(Writer& out, const VelkValue& value) {
    switch (value.kind()) {
    case ValueKind::Null:
        out.null();
        return true;
    case ValueKind::Bool:
        out.boolean(*value.as_bool());
        return true;
    case ValueKind::Int:
        out.integer(*value.as_int());
        return true;
    case ValueKind::Double:
        out.number(*value.as_double());
        return true;
    case ValueKind::String:
        out.string(*value.as_string());
        return true;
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
        return true;
    }
    case ValueKind::CtxRef:
        out.begin_object();
        out.literal_key("$ctxref");
        out.string(value.as_ctx_ref()->path);
        out.end_object();
        return true;
    case ValueKind::Template:
        out.begin_object();
        out.literal_key("$template");
        out.string(value.as_template()->text);
        out.end_object();
        return true;
    case ValueKind::Array:
    case ValueKind::List:
    case ValueKind::Dict:
        break;
    }
    return false;
}

// Writes `value` as the next value of `out`.
void write_value_text(json::CompactText& out, const VelkValue& value);

// context_json of `context` as the next value of `out`: the value of a Dict,
// {} for anything else.
void write_context_text(json::CompactText& out, const VelkValue& context);

// The contexts of a run written one after another, each as
// write_context_text writes it alone. Consecutive contexts share all of
// their top-level tree but the path to the keys a step wrote: a subtree
// that the previous context had too is the same node, unchanged, and its
// members are copied from that context's text instead of written again.
//
// The previous context is kept alive, so that an address of one of its
// nodes names that node and no other (a node is changed in place only
// while nothing else holds it). For every node of its top-level tree, in
// the tree's pre-order, the writer keeps where that node's subtree's
// members lie in its text; a subtree copied takes the places of its nodes
// along, so that a later change deep inside it still finds the rest.
class ContextTexts {
public:
    // context_json of `context` as the next value of `out`: the value of a
    // Dict, {} for anything else.
    void write(json::CompactText& out, const VelkValue& context);

private:
    // Where the members of one node's subtree lie in a context's text,
    // without a comma before them.
    struct Part {
        const velk::detail::DictNode* node = nullptr;
        std::size_t start = 0;
        std::size_t length = 0;
    };

    // Writes the members of `node`'s subtree, copying what the previous
    // context has of it. `twin` is the node at the same place of the
    // previous tree (none if it has none there) and `twin_index` its index.
    void put_subtree(json::CompactText& out, const velk::detail::DictNode* node,
                     const velk::detail::DictNode* twin, std::size_t twin_index);
    // The next `count` parts of the context being written.
    Part* take_parts(std::size_t count);
    // The index in previous_parts_ of `node` when the previous context has
    // it, else none (previous_parts_.size()); the caller checks the part's
    // node.
    [[nodiscard]] std::size_t previous_index(const velk::detail::DictNode* node) const noexcept;

    // The last Dict written, its text and its parts.
    VelkValue previous_;
    const velk::detail::DictNode* previous_root_ = nullptr;
    std::string previous_text_;
    std::vector<Part> previous_parts_;
    // The parts of the context being written (room kept from one to the
    // next) and how many are written, where its text starts in the
    // writer's and where its first member goes.
    std::vector<Part> parts_;
    std::size_t next_part_ = 0;
    std::size_t text_start_ = 0;
    std::size_t members_start_ = 0;
};

} // namespace velk::app
