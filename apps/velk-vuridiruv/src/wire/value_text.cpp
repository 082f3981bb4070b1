// Values written as compact JSON by recursion.

#include "wire/value_text.hpp"

#include "velk/base/json/json_writer.hpp"
#include "wire/value_writer.hpp"

#include <utility>
#include <vector>

namespace velk::app {
namespace {

using velk::detail::DictNode;

// Levels of arrays and objects written by recursion. Each level takes at
// most the height of a Dict's tree in stack frames (below 64 for any Dict
// that fits in memory): some tens of kilobytes of stack at most, where
// contexts rarely go past three levels.
constexpr unsigned recursion_levels = 16;

// The level of the values of a context's own keys.
constexpr unsigned context_members_level = 1;

// Up to this many parts, looking for a node among the previous context's
// parts goes through all of them: a few compares of addresses, cheaper
// than a walk down its tree that compares keys.
constexpr std::size_t scanned_parts = 32;

void put_value(json::CompactText& out, const VelkValue& value, unsigned depth);

void put_members(json::CompactText& out, const DictNode* node, unsigned depth) {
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
    if (write_scalar(out, value))
        return;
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

void ContextTexts::write(json::CompactText& out, const VelkValue& context) {
    const Dict* dict = context.as_dict();
    if (dict == nullptr) {
        // The previous Dict stays the one to copy from.
        out.begin_object();
        out.end_object();
        return;
    }
    // A part for every node of the tree.
    parts_.resize(dict->size());
    next_part_ = 0;
    out.begin_object();
    // Parts are noted from the object's bracket on, not from a comma that
    // came before it.
    members_start_ = out.size();
    text_start_ = members_start_ - 1;
    if (const DictNode* root = dict->root())
        put_subtree(out, root, previous_root_, 0);
    out.end_object();
    parts_.resize(next_part_);
    previous_text_.assign(out.written_since(text_start_));
    previous_ = context;
    previous_root_ = dict->root();
    std::swap(parts_, previous_parts_);
}

inline ContextTexts::Part* ContextTexts::take_parts(std::size_t count) {
    // The tree's sizes give the room at once; this only guards it.
    if (parts_.size() - next_part_ < count) [[unlikely]]
        parts_.resize(next_part_ + count);
    Part* taken = parts_.data() + next_part_;
    next_part_ += count;
    return taken;
}

void ContextTexts::put_subtree(json::CompactText& out, const DictNode* node, const DictNode* twin,
                               std::size_t twin_index) {
    const std::size_t written = out.size();
    // Every member but the object's first comes after a comma.
    const std::size_t start = (written == members_start_ ? written : written + 1) - text_start_;
    // A node held by nothing else was made for this context: the previous
    // one, which holds its own nodes, cannot have it.
    if (!node->unique()) {
        const std::size_t count = previous_parts_.size();
        const std::size_t index = node == twin ? twin_index : previous_index(node);
        if (index < count && previous_parts_[index].node == node && node->size <= count - index) {
            const Part& part = previous_parts_[index];
            out.compact_members(std::string_view(previous_text_).substr(part.start, part.length));
            // The subtree's nodes follow it in pre-order; their text moved
            // by as much as its own (unsigned: wraps back when it moved
            // towards the start).
            const std::size_t moved = start - part.start;
            const Part* from = previous_parts_.data() + index;
            Part* to = take_parts(node->size);
            for (std::size_t i = 0; i != node->size; ++i)
                to[i] = Part{from[i].node, from[i].start + moved, from[i].length};
            return;
        }
    }
    // In pre-order: the node's part before those of its subtrees. A node
    // made anew is mostly a copy of the one at its place in the previous
    // tree, with the same subtrees: they are looked for there first.
    const std::size_t slot = next_part_;
    *take_parts(1) = Part{node, start, 0};
    const DictNode* twin_left = twin != nullptr ? twin->left.get() : nullptr;
    if (node->left)
        put_subtree(out, node->left.get(), twin_left, twin_index + 1);
    out.key(node->key);
    put_value(out, node->value, context_members_level);
    if (node->right) {
        put_subtree(out, node->right.get(), twin != nullptr ? twin->right.get() : nullptr,
                    twin_index + 1 + (twin_left != nullptr ? twin_left->size : 0));
    }
    parts_[slot].length = out.size() - text_start_ - start;
}

std::size_t ContextTexts::previous_index(const DictNode* node) const noexcept {
    const std::size_t count = previous_parts_.size();
    if (count <= scanned_parts) {
        for (std::size_t i = 0; i != count; ++i) {
            if (previous_parts_[i].node == node)
                return i;
        }
        return count;
    }
    // The previous tree holds the node, if at all, where its key leads; its
    // pre-order index follows from the sizes of the subtrees passed over.
    const std::string_view key = node->key;
    std::size_t index = 0;
    for (const DictNode* at = previous_root_; at != nullptr;) {
        if (at == node)
            return index;
        const int order = key.compare(at->key);
        if (order == 0)
            return count;
        if (order < 0) {
            index += 1;
            at = at->left.get();
        } else {
            index += 1 + (at->left ? at->left->size : 0);
            at = at->right.get();
        }
    }
    return count;
}

} // namespace velk::app
