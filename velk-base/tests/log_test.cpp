// The log facade: receivers, records and their delivery across threads.

#include "velk/base/os/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velk {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// Installs a receiver that collects the records for the length of a test and
// puts the previous one back afterwards.
class CollectedLog {
public:
    // The receiver is installed inside the initializer of previous_, which is declared last. By
    // then mutex_ and records_ are already constructed, so a record that arrives at once finds
    // them ready. Moving previous_ ahead of them would break this.
    CollectedLog()
        : previous_(set_log_receiver([this](const LogRecord& record) {
              const std::lock_guard lock(mutex_);
              records_.push_back(record);
          })) {}
    // The destructor body runs before the members are destroyed, so the lambda that holds this is
    // replaced while mutex_ and records_ still exist.
    ~CollectedLog() { set_log_receiver(std::move(previous_)); }
    // The installed lambda points at this very object, and a copy would put the previous receiver
    // back a second time.
    CollectedLog(const CollectedLog&) = delete;
    CollectedLog& operator=(const CollectedLog&) = delete;

    // Renders each record as level, target and message in order of arrival: Warn, "test",
    // "arrives" becomes "warn test: arrives". The result is a copy made under the lock, so the
    // caller can compare it without holding the mutex.
    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const LogRecord& r : records_) {
            out.push_back(std::string(log_level_name(r.level)) + " " + r.target + ": " + r.message);
        }
        return out;
    }

private:
    // Mutable so that the const lines() can lock it.
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    LogReceiver previous_;
};

TEST(LogFacade, NothingIsInstalledAtStartAndEarlierRecordsAreDropped) {
    // Holds only while no other test leaves a receiver behind, which is why the tests below end by
    // removing theirs or by letting CollectedLog restore the earlier one.
    EXPECT_FALSE(log_receiver_installed());
    log(LogLevel::Error, "test", "goes nowhere");

    // Nothing was kept back for a receiver installed later.
    const CollectedLog collected;
    log(LogLevel::Warn, "test", "arrives");
    EXPECT_THAT(collected.lines(), ElementsAre("warn test: arrives"));
}

TEST(LogFacade, ReceiverSeesLevelTargetAndMessage) {
    const CollectedLog collected;
    log(LogLevel::Error, "a", "eins");
    log(LogLevel::Warn, "b", "zwei");
    log(LogLevel::Info, "velk_core::crypto", "drei — mit Umlaut ä");
    // An empty message is still delivered; its line ends in the blank after the colon.
    log(LogLevel::Debug, "d", "");
    log(LogLevel::Trace, "e", "fünf");
    EXPECT_THAT(collected.lines(), ElementsAre("error a: eins", "warn b: zwei",
                                               "info velk_core::crypto: drei — mit Umlaut ä",
                                               "debug d: ", "trace e: fünf"));
}

TEST(LogFacade, ReplacingGivesBackThePreviousReceiverAndAnEmptyOneRemoves) {
    std::vector<std::string> first_seen;
    // The call returns the receiver it replaces. None was installed, so an empty one comes back
    // and tests as false.
    EXPECT_FALSE(set_log_receiver([&](const LogRecord& r) { first_seen.push_back(r.message); }));
    log(LogLevel::Info, "t", "to first");

    LogReceiver first = set_log_receiver({});
    ASSERT_TRUE(first);
    EXPECT_FALSE(log_receiver_installed());
    log(LogLevel::Info, "t", "to nobody");

    EXPECT_FALSE(set_log_receiver(std::move(first)));
    log(LogLevel::Info, "t", "to first again");
    // The lambda refers to the local first_seen, so it has to be removed before the test returns.
    set_log_receiver({});
    EXPECT_THAT(first_seen, ElementsAre("to first", "to first again"));
}

TEST(LogFacade, AReceiverMayLogItself) {
    std::vector<std::string> seen;
    // The nested log() call runs while the outer delivery is still in progress, so a non-recursive
    // lock held around the receiver would hang here. The target check ends the recursion: the
    // nested record has target "inner" and triggers no further one.
    set_log_receiver([&](const LogRecord& r) {
        seen.push_back(r.message);
        if (r.target == "outer") {
            log(LogLevel::Debug, "inner", "from the receiver");
        }
    });
    log(LogLevel::Info, "outer", "first");
    set_log_receiver({});
    EXPECT_THAT(seen, ElementsAre("first", "from the receiver"));
}

// log() is noexcept, so an escaping exception would end the program; what
// is left to check is that only the record the receiver threw on is lost.
static_assert(noexcept(log(LogLevel::Error, "t", std::string())));

TEST(LogFacade, AThrowingReceiverLosesOnlyThatRecordAndStaysInstalled) {
    std::vector<std::string> seen;
    // The message is stored before the throw, so seen also shows the two records that made the
    // receiver fail. One throw is a std::exception and the other a plain int, so a handler for
    // std::exception alone would not cover both.
    set_log_receiver([&seen](const LogRecord& r) {
        seen.push_back(r.message);
        if (r.message == "std") {
            throw std::runtime_error("receiver broke");
        }
        if (r.message == "other") {
            throw 42;
        }
    });
    log(LogLevel::Error, "t", "before");
    log(LogLevel::Error, "t", "std");
    log(LogLevel::Info, "t", "between");
    log(LogLevel::Error, "t", "other");
    log(LogLevel::Debug, "t", "after");
    EXPECT_TRUE(log_receiver_installed());
    set_log_receiver({});
    EXPECT_THAT(seen, ElementsAre("before", "std", "between", "other", "after"));
}

TEST(LogFacade, RecordsFromManyThreadsAllArriveWhole) {
    const CollectedLog collected;
    std::vector<std::string> expected;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 100; ++i) {
            // Written in the form lines() produces, for example "info thread2: record 17", for 4
            // times 100 records in total.
            expected.push_back("info thread" + std::to_string(t) + ": record " + std::to_string(i));
        }
        // t is captured by value because the loop changes it while the thread runs.
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                log(LogLevel::Info, "thread" + std::to_string(t), "record " + std::to_string(i));
            }
        });
    }
    // All threads must be done before lines() is read, otherwise records could still be on their
    // way. The comparison ignores order because the threads interleave freely.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_THAT(collected.lines(), UnorderedElementsAreArray(expected));
}

} // namespace
} // namespace velk
