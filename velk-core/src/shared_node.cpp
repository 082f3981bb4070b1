#include "velk/core/shared_node.hpp"

#include <vector>

namespace velk::detail {

namespace {

// Nodes whose last reference went away while another node was being
// destroyed. Draining them in a loop keeps destruction off the call stack.
struct ReleaseQueue {
    std::vector<const SharedNode*> pending;
    bool draining = false;
};

thread_local ReleaseQueue release_queue;

} // namespace

void release_node(const SharedNode* node) noexcept {
    if (node == nullptr) return;
    if (node->refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;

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
