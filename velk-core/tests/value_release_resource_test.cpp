// Releasing values after this thread's release queue is gone: objects with
// thread storage are destroyed before static ones and in the reverse order of
// their construction, so a value kept in a static, or in a thread_local made
// before the queue, is released when the queue no longer exists. That release
// must not touch the queue (under AddressSanitizer a use after free) and must
// still destroy everything the value held.
//
// Beside a real value, each keeper holds a chain of counting payload nodes:
// they die through the same release path as a value's payload, and their
// count shows in any build whether every node was destroyed exactly once.

#include "value_builders.hpp"
#include "velk/core/shared_node.hpp"
#include "velk/core/value.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velk {
namespace {

using detail::NodeRef;
using detail::SharedNode;
using test::arr;
using test::i;
using test::obj;

std::atomic<int> nodes_alive{0};
std::atomic<int> nodes_destroyed{0};

// A payload node that holds the next one of its chain, so that releasing the
// head releases the others while a node is being destroyed: the case the
// queue exists for.
class CountingNode final : public SharedNode {
public:
    explicit CountingNode(NodeRef<CountingNode> next) noexcept : next_(std::move(next)) {
        nodes_alive.fetch_add(1);
    }
    ~CountingNode() override {
        nodes_alive.fetch_sub(1);
        nodes_destroyed.fetch_add(1);
    }

private:
    NodeRef<CountingNode> next_;
};

constexpr int chain_length = 50;

NodeRef<CountingNode> counting_chain() {
    NodeRef<CountingNode> head;
    for (int n = 0; n < chain_length; ++n) {
        head = NodeRef<CountingNode>(new CountingNode(std::move(head)));
    }
    return head;
}

// Nested containers, so that releasing it queues nodes behind one another.
VelkValue nested_value() {
    return arr({obj({{"a", arr({i(1), arr({i(2)})})}}), arr({arr({i(3)})})});
}

// Makes the thread's queue exist and hold storage; the chain released here
// goes through the live queue.
void release_through_the_queue() {
    VelkValue value = nested_value();
    value = VelkValue::null();
    NodeRef<CountingNode> chain = counting_chain();
    chain.reset();
}

struct Keeper {
    VelkValue value;
    NodeRef<CountingNode> chain;
};

TEST(ValueReleaseAtExit, ReleasingWithALiveQueueDestroysEveryNodeOnce) {
    const int destroyed_before = nodes_destroyed.load();
    NodeRef<CountingNode> chain = counting_chain();
    NodeRef<CountingNode> shared = chain; // a second reference keeps it alive
    chain.reset();
    EXPECT_EQ(nodes_alive.load(), chain_length);
    shared.reset();
    EXPECT_EQ(nodes_alive.load(), 0);
    EXPECT_EQ(nodes_destroyed.load() - destroyed_before, chain_length);
}

TEST(ValueReleaseAtExit, AThreadLocalMadeBeforeTheQueueIsReleasedAfterIt) {
    const int destroyed_before = nodes_destroyed.load();
    std::thread worker([] {
        // Constructed (empty) before the queue: destroyed after it.
        thread_local Keeper keeper;
        release_through_the_queue();
        keeper.value = nested_value();
        keeper.chain = counting_chain();
    });
    worker.join();
    // The queue's chain and the keeper's, each node destroyed once.
    EXPECT_EQ(nodes_alive.load(), 0);
    EXPECT_EQ(nodes_destroyed.load() - destroyed_before, 2 * chain_length);
}

TEST(ValueReleaseAtExitDeathTest, AStaticValueIsReleasedAfterTheMainThreadsQueue) {
    EXPECT_EXIT(
        {
            // Registered before the keeper exists, so it runs after the keeper
            // is destroyed: the last word on what the exit released.
            nodes_alive.store(0);
            std::atexit([] {
                std::fprintf(stderr, "nodes left: %d\n", nodes_alive.load());
                std::fflush(stderr);
            });
            static Keeper keeper;
            release_through_the_queue();
            keeper.value = nested_value();
            keeper.chain = counting_chain();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "nodes left: 0\n");
}

} // namespace
} // namespace velk
