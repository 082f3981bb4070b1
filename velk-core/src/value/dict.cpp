// Dict as a persistent AVL tree ordered by the unsigned bytes of its keys.
//
// A write walks from the root to its key and makes every node on that path
// unique first (copying a node that is shared, keeping one that is not); the
// rest of the tree stays shared with other copies. Rebalancing touches only
// nodes next to that path, which it unshares the same way.

#include "velk/core/value.hpp"

#include <algorithm>
#include <compare>

namespace velk {

using detail::DictNode;
using NodePtr = detail::NodeRef<DictNode>;

namespace {

std::strong_ordering compare_keys(std::string_view a, std::string_view b) noexcept {
    // std::string_view compares through char_traits<char>, which orders by
    // unsigned char.
    return a.compare(b) <=> 0;
}

int height_of(const NodePtr& node) noexcept {
    return node ? node->height : 0;
}
std::size_t size_of(const NodePtr& node) noexcept {
    return node ? node->size : 0;
}

void update(DictNode& node) noexcept {
    node.height =
        static_cast<std::uint8_t>(1 + std::max(height_of(node.left), height_of(node.right)));
    node.size = 1 + size_of(node.left) + size_of(node.right);
}

// Makes the node behind ref writable by this holder alone.
DictNode& unshare(NodePtr& ref) {
    if (!ref->unique())
        ref = NodePtr(new DictNode(*ref));
    return *ref;
}

NodePtr rotate_right(NodePtr node) {
    DictNode& top = unshare(node);
    NodePtr pivot = std::move(top.left);
    DictNode& p = unshare(pivot);
    top.left = std::move(p.right);
    update(top);
    p.right = std::move(node);
    update(p);
    return pivot;
}

NodePtr rotate_left(NodePtr node) {
    DictNode& top = unshare(node);
    NodePtr pivot = std::move(top.right);
    DictNode& p = unshare(pivot);
    top.right = std::move(p.left);
    update(top);
    p.left = std::move(node);
    update(p);
    return pivot;
}

// Restores the AVL balance of a node whose subtrees differ by at most two.
NodePtr rebalance(NodePtr node) {
    DictNode& n = unshare(node);
    update(n);
    const int balance = height_of(n.left) - height_of(n.right);
    if (balance > 1) {
        if (height_of(n.left->left) < height_of(n.left->right)) {
            n.left = rotate_left(std::move(n.left));
        }
        return rotate_right(std::move(node));
    }
    if (balance < -1) {
        if (height_of(n.right->right) < height_of(n.right->left)) {
            n.right = rotate_right(std::move(n.right));
        }
        return rotate_left(std::move(node));
    }
    return node;
}

NodePtr insert(NodePtr node, std::string_view key, VelkValue& value) {
    if (!node)
        return NodePtr(new DictNode(std::string(key), std::move(value)));
    const auto order = compare_keys(key, node->key);
    if (order == 0) {
        unshare(node).value = std::move(value);
        return node;
    }
    DictNode& n = unshare(node);
    if (order < 0) {
        n.left = insert(std::move(n.left), key, value);
    } else {
        n.right = insert(std::move(n.right), key, value);
    }
    return rebalance(std::move(node));
}

// Detaches the smallest node of a non-empty subtree into min.
NodePtr take_min(NodePtr node, NodePtr& min) {
    DictNode& n = unshare(node);
    if (!n.left) {
        NodePtr rest = std::move(n.right);
        min = std::move(node);
        return rest;
    }
    n.left = take_min(std::move(n.left), min);
    return rebalance(std::move(node));
}

NodePtr erase(NodePtr node, std::string_view key, bool& erased) {
    if (!node)
        return node;
    const auto order = compare_keys(key, node->key);
    if (order == 0) {
        erased = true;
        DictNode& n = unshare(node);
        if (!n.left)
            return std::move(n.right);
        if (!n.right)
            return std::move(n.left);
        NodePtr successor;
        NodePtr right = take_min(std::move(n.right), successor);
        DictNode& s = *successor; // unique: take_min unshared it
        s.left = std::move(n.left);
        s.right = std::move(right);
        return rebalance(std::move(successor));
    }
    DictNode& n = unshare(node);
    if (order < 0) {
        n.left = erase(std::move(n.left), key, erased);
    } else {
        n.right = erase(std::move(n.right), key, erased);
    }
    return rebalance(std::move(node));
}

} // namespace

Dict::Dict(std::initializer_list<std::pair<std::string, VelkValue>> entries) {
    for (const auto& [key, value] : entries)
        insert_or_assign(key, value);
}

const VelkValue* Dict::find(std::string_view key) const noexcept {
    const DictNode* node = root_.get();
    while (node != nullptr) {
        const auto order = compare_keys(key, node->key);
        if (order == 0)
            return &node->value;
        node = (order < 0 ? node->left : node->right).get();
    }
    return nullptr;
}

VelkValue* Dict::find_mut(std::string_view key) {
    if (find(key) == nullptr)
        return nullptr;
    NodePtr* ref = &root_;
    for (;;) {
        DictNode& node = unshare(*ref);
        const auto order = compare_keys(key, node.key);
        if (order == 0)
            return &node.value;
        ref = order < 0 ? &node.left : &node.right;
    }
}

VelkValue& Dict::get_or_insert(std::string_view key) {
    if (find(key) == nullptr)
        insert_or_assign(key, VelkValue{});
    return *find_mut(key);
}

void Dict::insert_or_assign(std::string_view key, VelkValue value) {
    root_ = insert(std::move(root_), key, value);
}

bool Dict::erase(std::string_view key) {
    // Look before writing, so that a miss copies nothing.
    if (find(key) == nullptr)
        return false;
    bool erased = false;
    root_ = velk::erase(std::move(root_), key, erased);
    return erased;
}

Dict::const_iterator Dict::begin() const noexcept {
    const_iterator it;
    it.push_left_spine(root_.get());
    return it;
}

void Dict::const_iterator::push_left_spine(const DictNode* node) noexcept {
    while (node != nullptr && depth_ < kMaxDepth) {
        stack_[depth_++] = node;
        node = node->left.get();
    }
}

Dict::const_iterator& Dict::const_iterator::operator++() noexcept {
    const DictNode* node = stack_[--depth_];
    push_left_spine(node->right.get());
    return *this;
}

Dict new_context() {
    return Dict{};
}

VelkValue new_dict_value() {
    return VelkValue::dict();
}

} // namespace velk
