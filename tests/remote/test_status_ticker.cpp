#include "remote/status_ticker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace kelbo::remote {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr auto kTickerLimit = 30s;

// What the ticker did to the session's last error, in order.
class StatusLog {
  public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    // Waits until `entry` has been recorded `times` times.
    bool wait_for(const std::string& entry, int times = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kTickerLimit, [&] {
            return std::count(entries_.begin(), entries_.end(), entry) >= times;
        });
    }
    std::vector<std::string> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

class Ticker : public ::testing::Test {
  protected:
    void start() {
        StatusTickerInputs inputs{
            [this](std::string text) { log.add("set " + text); },
            [this](std::string_view prefix) { log.add("clear " + std::string(prefix)); },
            [this] { return arrived.load(); },
            [this] { return minimized.load(); },
            ended,
            stop.receiver()};
        done = asio::co_spawn(io, capture_status_ticker(std::move(inputs)), asio::use_future);
        thread = std::thread([this] { io.run(); });
    }
    ~Ticker() override {
        stop.stop();
        if (done.valid())
            done.wait_for(kTickerLimit);
        io.stop();
        if (thread.joinable())
            thread.join();
    }

    StatusLog log;
    std::atomic<bool> arrived{false}, minimized{false};
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    StopSender stop;
    asio::io_context io;
    std::future<void> done;
    std::thread thread;
};

const std::string kWaiting = "set 窗口画面暂不可采集：等待首帧…";
const std::string kMinimized = "set 窗口画面暂不可采集：窗口已最小化，恢复后自动继续";
const std::string kClear = "clear 窗口画面暂不可采集";
const std::string kEnded = "set 窗口画面暂不可采集：采集已停止（窗口可能已关闭），保持最后画面";

TEST_F(Ticker, ReportsTheMissingPictureUntilOneArrives) {
    start();
    ASSERT_TRUE(log.wait_for(kWaiting));
    EXPECT_EQ(log.entries().front(), kWaiting) << "nothing is said before the grace time";
    minimized = true;
    ASSERT_TRUE(log.wait_for(kMinimized));
    arrived = true;
    ASSERT_TRUE(log.wait_for(kClear, 2));
    auto entries = log.entries();
    auto first_clear = std::find(entries.begin(), entries.end(), kClear);
    EXPECT_EQ(std::count(first_clear, entries.end(), kWaiting) +
                  std::count(first_clear, entries.end(), kMinimized),
              0)
        << "never again once a picture has arrived";

    stop.stop();
    EXPECT_EQ(done.wait_for(kTickerLimit), std::future_status::ready)
        << "the signal ends the ticker";
}

TEST_F(Ticker, RepeatsTheCaptureEndedTextEveryTick) {
    arrived = true;
    ended->store(true);
    start();
    ASSERT_TRUE(log.wait_for(kEnded, 3));
    auto entries = log.entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), kWaiting), 0);
    // On each tick the cleared text is replaced by the ended one.
    EXPECT_EQ(entries[0], kClear);
    EXPECT_EQ(entries[1], kEnded);
}

TEST_F(Ticker, EndsAtOnceWhenStopped) {
    start();
    stop.stop();
    EXPECT_EQ(done.wait_for(kTickerLimit), std::future_status::ready);
    auto entries = log.entries();
    EXPECT_LE(entries.size(), 1u);
}

} // namespace
} // namespace kelbo::remote
