#include "datasrv/async_lock.h"

#include <atomic>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace asio = boost::asio;
using kelbo::datasrv::AsyncRwLock;

namespace {

// Runs an io_context on two threads for the length of a test.
struct Runner {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::thread a{[this] { io.run(); }}, b{[this] { io.run(); }};
    ~Runner() {
        work.reset();
        a.join();
        b.join();
    }
};

TEST(AsyncRwLock, WriterWaitsForReadersAndReadersForWriter) {
    Runner run;
    AsyncRwLock lock;
    auto reader1 = lock.lock_shared_blocking();
    auto reader2 = lock.lock_shared_blocking(); // readers share

    std::atomic<bool> written{false};
    auto writer = asio::co_spawn(
        run.io,
        [&]() -> asio::awaitable<void> {
            auto held = co_await lock.lock();
            written = true;
        },
        asio::use_future);
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    reader1.reset();
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    reader2.reset();
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    writer.get();
    EXPECT_TRUE(written);
    // Once the writer is done, a blocking reader gets in at once.
    auto again = lock.lock_shared_blocking();
}

TEST(AsyncRwLock, ExclusiveHoldsNeverOverlap) {
    Runner run;
    AsyncRwLock lock;
    std::atomic<int> inside{0}, most{0}, done{0};
    std::vector<std::future<void>> all;
    for (int i = 0; i < 50; ++i)
        all.push_back(asio::co_spawn(
            run.io,
            [&]() -> asio::awaitable<void> {
                auto held = co_await lock.lock();
                int now = ++inside;
                most = std::max(most.load(), now);
                // Yield while holding, so that another thread gets a chance to break in.
                co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
                --inside;
                ++done;
            },
            asio::use_future));
    for (auto& f : all)
        f.get();
    EXPECT_EQ(done, 50);
    EXPECT_EQ(most, 1);
}

} // namespace
