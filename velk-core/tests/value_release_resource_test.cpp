// Releasing values after this thread's release queue is gone: objects with
// thread storage are destroyed before static ones and in the reverse order of
// their construction, so a value kept in a static, or in a thread_local made
// before the queue, is released when the queue no longer exists. That release
// must not touch the queue (under AddressSanitizer a use after free).

#include "value_builders.hpp"

#include "velk/core/value.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace velk {
namespace {

using test::arr;
using test::i;
using test::obj;

// Nested containers, so that releasing it queues nodes behind one another.
VelkValue nested_value() {
    return arr({obj({{"a", arr({i(1), arr({i(2)})})}}), arr({arr({i(3)})})});
}

// Makes the thread's queue exist and hold storage.
void release_a_nested_value() {
    VelkValue value = nested_value();
    value = VelkValue::null();
}

struct Keeper {
    VelkValue value;
};

TEST(ValueReleaseAtExit, AThreadLocalMadeBeforeTheQueueIsReleasedAfterIt) {
    std::thread worker([] {
        // Constructed (empty) before the queue: destroyed after it.
        thread_local Keeper keeper;
        release_a_nested_value();
        keeper.value = nested_value();
    });
    worker.join();
    SUCCEED();
}

TEST(ValueReleaseAtExitDeathTest, AStaticValueIsReleasedAfterTheMainThreadsQueue) {
    EXPECT_EXIT(
        {
            static Keeper keeper;
            release_a_nested_value();
            keeper.value = nested_value();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace velk
