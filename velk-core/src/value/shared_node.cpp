#include "velk/core/shared_node.hpp"

#include <vector>

namespace velk::detail {

namespace {

// Set when this thread's queue has been destroyed. A thread's objects with
// thread storage go before its static ones, and in the reverse order of their
// construction, so values may still be released after the queue is gone (a
// static value at program exit, a thread_local one made before the queue).
// Trivially destructible, so it can be read until the thread ends.
thread_local bool release_queue_gone = false;

// Nodes whose last reference went away while another node was being
// destroyed. Draining them in a loop keeps destruction off the call stack.
struct ReleaseQueue {
    std::vector<const SharedNode*> pending;
    bool draining = false;

    ReleaseQueue() = default;
    ReleaseQueue(const ReleaseQueue&) = delete;
    ReleaseQueue& operator=(const ReleaseQueue&) = delete;
    ~ReleaseQueue() { release_queue_gone = true; }
};

thread_local ReleaseQueue release_queue;

} // namespace

void release_node(const SharedNode* node) noexcept {
    if (node == nullptr)
        return;
    if (node->refs_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;

    if (release_queue_gone) {
        // No queue any more: destroy directly (nested nodes recurse).
        delete node;
        return;
    }
    ReleaseQueue& queue = release_queue;
    if (queue.draining) {
        try {
            queue.pending.push_back(node);
            return;
        } catch (...) {
            // Out of memory for the queue: destroy right here instead.
            delete node;
            return;
        }
    }
    queue.draining = true;
    delete node;
    while (!queue.pending.empty()) {
        const SharedNode* next = queue.pending.back();
        queue.pending.pop_back();
        delete next;
    }
    queue.draining = false;
}

} // namespace velk::detail
