#pragma once
// A watched boolean that ends a service task. The handle keeps the StopSender, the task and its
// loops keep StopReceivers; setting the signal, or dropping the sender, ends the task.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace kelbo {

class StopReceiver;

namespace detail {
struct StopState {
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::vector<std::pair<unsigned, std::function<void()>>> watchers;
    unsigned next_id = 0;
    void fire();
};
} // namespace detail

class StopSender {
  public:
    StopSender();
    ~StopSender();
    StopSender(StopSender&&) noexcept = default;
    StopSender& operator=(StopSender&&) noexcept;
    StopSender(const StopSender&) = delete;
    StopSender& operator=(const StopSender&) = delete;

    void stop();
    StopReceiver receiver() const;

  private:
    std::shared_ptr<detail::StopState> state_;
};

class StopReceiver {
  public:
    bool stopped() const { return state_->stopped.load(std::memory_order_acquire); }
    // Runs `fn` once when the signal fires (at once when it already has); the returned id
    // removes the watcher again.
    unsigned watch(std::function<void()> fn) const;
    void unwatch(unsigned id) const;

  private:
    friend class StopSender;
    explicit StopReceiver(std::shared_ptr<detail::StopState> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::StopState> state_;
};

// Sleeps for `duration` unless the signal fires first. Answers true when it was stopped.
boost::asio::awaitable<bool> cancellable_wait(StopReceiver stop,
                                              std::chrono::steady_clock::duration duration);

} // namespace kelbo
