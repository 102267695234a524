#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "common/blocking_pool.h"

using namespace std::chrono_literals;
using kelbo::BlockingPool;

namespace {

// Jobs that each wait until `count` of them are running at once.
struct Gathering {
    std::mutex m;
    std::condition_variable cv;
    int running = 0;

    bool arrive_and_wait(int count) {
        std::unique_lock lock(m);
        ++running;
        cv.notify_all();
        return cv.wait_for(lock, 30s, [&] { return running >= count; });
    }
};

bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

} // namespace

TEST(BlockingPool, EveryJobRunsAtOnceWithoutWaitingForAnother) {
    // Far more blocked jobs than the machine has cores: each still gets a thread at once.
    constexpr int kJobs = 40;
    Gathering gathering;
    std::atomic<int> met{0};
    {
        BlockingPool pool;
        for (int i = 0; i < kJobs; ++i)
            pool.post([&] {
                if (gathering.arrive_and_wait(kJobs)) ++met;
            });
        ASSERT_TRUE(wait_until([&] { return met.load() == kJobs; }));
    }
    EXPECT_EQ(met.load(), kJobs);
}

TEST(BlockingPool, NumbersJobsAndQueuesBeyondTheCap) {
    std::mutex m;
    std::set<std::uint64_t> numbers;
    std::atomic<int> done{0};
    BlockingPool pool(2);
    for (int i = 0; i < 20; ++i)
        pool.post(BlockingPool::Job([&](std::uint64_t n) {
            std::this_thread::sleep_for(1ms);
            std::lock_guard lock(m);
            numbers.insert(n);
            ++done;
        }));
    ASSERT_TRUE(wait_until([&] { return done.load() == 20; }));
    EXPECT_LE(pool.thread_count(), 2u);
    std::lock_guard lock(m);
    EXPECT_EQ(numbers.size(), 20u);
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(*numbers.rbegin(), 20u);
}

TEST(BlockingPool, IdleThreadsAreReusedThenEnd) {
    BlockingPool pool(512, 5s);
    std::atomic<int> done{0};
    for (int round = 0; round < 5; ++round) {
        pool.post([&] { ++done; });
        ASSERT_TRUE(wait_until([&] { return done.load() == round + 1; }));
        // The job is over a moment before its thread is back waiting for the next one.
        ASSERT_TRUE(wait_until([&] { return pool.idle_count() == 1; }));
    }
    // One job at a time never needs a second thread.
    EXPECT_EQ(pool.thread_count(), 1u);
    EXPECT_TRUE(wait_until([&] { return pool.thread_count() == 0; }));
    pool.post([&] { ++done; });
    EXPECT_TRUE(wait_until([&] { return done.load() == 6; }));
}

TEST(BlockingPool, DestructionWaitsForRunningJobs) {
    std::atomic<bool> finished{false};
    std::atomic<bool> started{false};
    {
        BlockingPool pool;
        pool.post([&] {
            started = true;
            std::this_thread::sleep_for(100ms);
            finished = true;
        });
        ASSERT_TRUE(wait_until([&] { return started.load(); }));
    }
    EXPECT_TRUE(finished.load());
}
