// Values written as JSON, and the parts shared between them written once.

#include "wire/value_writer.hpp"

#include "wire/value_text.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace velk::app {

namespace {

constexpr std::size_t min_kept_entries = 2;

std::size_t slot_of(const void* part, std::size_t mask) noexcept {
    // Heap addresses differ in their middle bits; the multiplication spreads
    // them over the high ones, which the shift brings down.
    const auto bits = reinterpret_cast<std::uintptr_t>(part);
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15u) >> 32) & mask;
}

} // namespace

bool ValueWriter::repeated(json::JsonWriter& out, const void* part) const {
    if (written_.empty())
        return false;
    const std::size_t mask = written_.size() - 1;
    for (std::size_t slot = slot_of(part, mask);; slot = (slot + 1) & mask) {
        const Span& span = written_[slot];
        if (span.part == part) {
            out.repeat(span.start, span.length);
            return true;
        }
        if (span.part == nullptr)
            return false;
    }
}

void ValueWriter::rehash(std::size_t slots) {
    std::vector<Span> old(slots);
    old.swap(written_);
    const std::size_t mask = written_.size() - 1;
    for (const Span& span : old) {
        if (span.part == nullptr)
            continue;
        std::size_t slot = slot_of(span.part, mask);
        while (written_[slot].part != nullptr)
            slot = (slot + 1) & mask;
        written_[slot] = span;
    }
}

void ValueWriter::reserve(std::size_t parts) {
    if (2 * parts > written_.size())
        rehash(std::bit_ceil(std::max<std::size_t>(64, 2 * parts)));
}

void ValueWriter::forget() noexcept {
    std::fill(written_.begin(), written_.end(), Span{});
    written_count_ = 0;
}

void ValueWriter::keep(const void* part, std::size_t start, const json::JsonWriter& out) {
    if (2 * (written_count_ + 1) > written_.size())
        rehash(std::max<std::size_t>(64, 2 * written_.size()));
    const std::size_t mask = written_.size() - 1;
    std::size_t slot = slot_of(part, mask);
    // A part is looked up before it is written, so it is not in the table.
    while (written_[slot].part != nullptr)
        slot = (slot + 1) & mask;
    written_[slot] = Span{part, start, out.text().size() - start};
    ++written_count_;
}

void ValueWriter::begin_node(json::JsonWriter& out, const velk::detail::DictNode* node,
                             std::size_t object) {
    // A lone entry with a scalar costs less to write than to look up.
    const ValueKind kind = node->value.kind();
    const bool kept = share_ && (node->size >= min_kept_entries || kind == ValueKind::Dict ||
                                 kind == ValueKind::Array || kind == ValueKind::List);
    const bool after_members = frames_[object].stage != 0;
    // A node that only its parent holds was not written before: whatever
    // was written is still held by its own value, besides any new parent.
    if (kept && !node->unique() && repeated(out, node)) {
        frames_[object].stage = 1;
        return;
    }
    // The subtree's text starts with its first key, after the comma that
    // separates it from the members before it.
    frames_.push_back(Frame{.kind = Frame::Kind::Node,
                            .kept = kept,
                            .start = out.text().size() + (after_members ? 1 : 0),
                            .part = node,
                            .node = node,
                            .object = object});
}

void ValueWriter::begin(json::JsonWriter& out, const VelkValue& value) {
    if (write_scalar(out, value))
        return;
    switch (value.kind()) {
    case ValueKind::Array:
    case ValueKind::List: {
        const std::vector<VelkValue>& items =
            value.is(ValueKind::List) ? value.as_list()->items() : value.as_array()->items();
        if (items.empty()) {
            out.begin_array();
            out.end_array();
            return;
        }
        if (share_ && repeated(out, &items))
            return;
        out.begin_array();
        frames_.push_back(Frame{.kind = Frame::Kind::Items,
                                .kept = share_,
                                .start = out.text().size() - 1,
                                .part = &items,
                                .next = items.data(),
                                .end = items.data() + items.size()});
        return;
    }
    case ValueKind::Dict: {
        out.begin_object();
        const velk::detail::DictNode* root = value.as_dict()->root();
        if (root == nullptr) {
            out.end_object();
            return;
        }
        const std::size_t object = frames_.size();
        frames_.push_back(Frame{.kind = Frame::Kind::Object});
        begin_node(out, root, object);
        return;
    }
    default:
        // Written by write_scalar above.
        return;
    }
}

void ValueWriter::write(json::JsonWriter& out, const VelkValue& value) {
    if (share_) {
        write_iteratively(out, value);
        return;
    }
    text_.clear();
    {
        json::CompactText text(text_);
        write_value_text(text, value);
    }
    out.compact_value(text_);
}

void ValueWriter::write_iteratively(json::JsonWriter& out, const VelkValue& value) {
    frames_.clear();
    begin(out, value);
    // Frames are taken by index or copied before anything is pushed: a push
    // may move them.
    while (!frames_.empty()) {
        Frame& top = frames_.back();
        switch (top.kind) {
        case Frame::Kind::Items:
            if (top.next == top.end) {
                // Fields, not the frame: a copy of the whole frame would read
                // back bytes just written piecemeal.
                const bool kept = top.kept;
                const void* part = top.part;
                const std::size_t start = top.start;
                frames_.pop_back();
                out.end_array();
                if (kept)
                    keep(part, start, out);
            } else {
                const VelkValue& item = *top.next++;
                begin(out, item);
            }
            break;
        case Frame::Kind::Object:
            // On top again once its root's subtree is written.
            frames_.pop_back();
            out.end_object();
            break;
        case Frame::Kind::Node: {
            const velk::detail::DictNode* node = top.node;
            const std::size_t object = top.object;
            switch (top.stage++) {
            case 0:
                if (node->left)
                    begin_node(out, node->left.get(), object);
                break;
            case 1:
                frames_[object].stage = 1;
                out.key(node->key);
                begin(out, node->value);
                break;
            case 2:
                if (node->right)
                    begin_node(out, node->right.get(), object);
                break;
            default: {
                const bool kept = top.kept;
                const void* part = top.part;
                const std::size_t start = top.start;
                frames_.pop_back();
                if (kept)
                    keep(part, start, out);
                break;
            }
            }
            break;
        }
        }
    }
}

} // namespace velk::app
