#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <boost/asio/post.hpp>

#include "common/io_thread.h"

namespace kelbo {
namespace {

constexpr auto kGenerous = std::chrono::seconds(30);

TEST(IoThread, RunsPostedTasksOnItsOwnThreadAndSurvivesOneThatThrows) {
    IoThread io;
    boost::asio::post(io.executor(), [] { throw std::runtime_error("escaped"); });
    std::promise<std::thread::id> ran_on;
    auto got = ran_on.get_future();
    boost::asio::post(io.executor(), [&] { ran_on.set_value(std::this_thread::get_id()); });
    ASSERT_EQ(got.wait_for(kGenerous), std::future_status::ready);
    EXPECT_NE(got.get(), std::this_thread::get_id());
}

TEST(IoThread, StopWaitsForTheThreadAndMayBeRepeated) {
    IoThread io;
    bool ran = false;
    std::promise<void> started;
    boost::asio::post(io.executor(), [&] {
        started.set_value();
        ran = true;
    });
    ASSERT_EQ(started.get_future().wait_for(kGenerous), std::future_status::ready);
    io.stop();
    EXPECT_TRUE(ran); // written on the io thread, read after the join
    io.stop();
}

} // namespace
} // namespace kelbo
