#pragma once
// A read-write lock whose waiters do not hold a thread: coroutines on the service's runtime
// suspend until they may go on, while the commands, which run on the caller's own thread, may
// block. A held lock can be released from any thread, so a coroutine may hold one across a
// network write and resume elsewhere. Waiters are served in arrival order.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelbo::datasrv {

class AsyncRwLock {
  public:
    // Releases its hold when destroyed or reset.
    class Guard {
      public:
        Guard() = default;
        Guard(AsyncRwLock* lock, bool exclusive) : lock_(lock), exclusive_(exclusive) {}
        Guard(Guard&& other) noexcept
            : lock_(std::exchange(other.lock_, nullptr)), exclusive_(other.exclusive_) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                reset();
                lock_ = std::exchange(other.lock_, nullptr);
                exclusive_ = other.exclusive_;
            }
            return *this;
        }
        ~Guard() { reset(); }
        void reset() {
            if (lock_)
                std::exchange(lock_, nullptr)->release(exclusive_);
        }

      private:
        AsyncRwLock* lock_ = nullptr;
        bool exclusive_ = false;
    };

    boost::asio::awaitable<Guard> lock_shared() { co_return co_await acquire(false); }
    boost::asio::awaitable<Guard> lock() { co_return co_await acquire(true); }
    Guard lock_shared_blocking() { return acquire_blocking(false); }
    Guard lock_blocking() { return acquire_blocking(true); }

  private:
    boost::asio::awaitable<Guard> acquire(bool exclusive);
    Guard acquire_blocking(bool exclusive);
    bool try_acquire(bool exclusive);
    // Runs `granted` (at once, or later on the releasing thread) when the hold is taken.
    void enqueue(bool exclusive, std::function<void()> granted);
    void release(bool exclusive);

    struct Waiter {
        bool exclusive;
        std::function<void()> granted;
    };
    std::mutex mutex_;
    int readers_ = 0;
    bool writer_ = false;
    std::deque<Waiter> waiters_;
};

} // namespace kelbo::datasrv
