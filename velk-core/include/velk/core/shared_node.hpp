#pragma once

// Reference-counted payload nodes shared between copies of a value.
//
// Every container payload of a value (array and list storage, dictionary tree
// nodes) derives from SharedNode. Copies of a value share nodes; a node is
// written in place only while its count is one, otherwise the writer copies it
// first. Releasing the last reference never recurses through nested values:
// nodes that die while another node is being destroyed are queued and
// destroyed one after the other, so a deeply nested value cannot exhaust the
// stack when it goes away.

#include <atomic>
#include <cstddef>

namespace velk::detail {

class SharedNode {
public:
    SharedNode() noexcept = default;
    SharedNode(const SharedNode&) = delete;
    SharedNode& operator=(const SharedNode&) = delete;
    virtual ~SharedNode() = default;

    void retain() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }

    // True when the caller holds the only reference, so it may write in place.
    [[nodiscard]] bool unique() const noexcept {
        return refs_.load(std::memory_order_acquire) == 1;
    }

private:
    friend void release_node(const SharedNode* node) noexcept;
    mutable std::atomic<std::size_t> refs_{1};
};

// Drops one reference; destroys the node (and, iteratively, whatever only it
// kept alive) when that was the last one. Accepts nullptr.
void release_node(const SharedNode* node) noexcept;

// Owning handle for a node type derived from SharedNode.
template <class Node>
class NodeRef {
public:
    NodeRef() noexcept = default;
    explicit NodeRef(Node* adopted) noexcept : node_(adopted) {}
    NodeRef(const NodeRef& other) noexcept : node_(other.node_) {
        if (node_ != nullptr)
            node_->retain();
    }
    NodeRef(NodeRef&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    NodeRef& operator=(const NodeRef& other) noexcept {
        if (other.node_ != nullptr)
            other.node_->retain();
        release_node(node_);
        node_ = other.node_;
        return *this;
    }
    NodeRef& operator=(NodeRef&& other) noexcept {
        if (this != &other) {
            release_node(node_);
            node_ = other.node_;
            other.node_ = nullptr;
        }
        return *this;
    }
    ~NodeRef() { release_node(node_); }

    [[nodiscard]] Node* get() const noexcept { return node_; }
    Node* operator->() const noexcept { return node_; }
    Node& operator*() const noexcept { return *node_; }
    explicit operator bool() const noexcept { return node_ != nullptr; }

    void reset() noexcept {
        release_node(node_);
        node_ = nullptr;
    }

private:
    Node* node_ = nullptr;
};

} // namespace velk::detail
