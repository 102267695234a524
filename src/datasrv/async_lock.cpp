#include "datasrv/async_lock.h"

#include <future>
#include <vector>

namespace kelbo::datasrv {

namespace asio = boost::asio;

void AsyncRwLock::enqueue(bool exclusive, std::function<void()> granted) {
    {
        std::lock_guard lock(mutex_);
        bool free_now = waiters_.empty() && !writer_ && (!exclusive || readers_ == 0);
        if (!free_now) {
            waiters_.push_back({exclusive, std::move(granted)});
            return;
        }
        if (exclusive)
            writer_ = true;
        else
            ++readers_;
    }
    granted();
}

void AsyncRwLock::release(bool exclusive) {
    std::vector<std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        if (exclusive)
            writer_ = false;
        else
            --readers_;
        while (!waiters_.empty() && !writer_) {
            auto& next = waiters_.front();
            if (next.exclusive) {
                if (readers_ > 0)
                    break;
                writer_ = true;
            } else {
                ++readers_;
            }
            wake.push_back(std::move(next.granted));
            waiters_.pop_front();
        }
    }
    for (auto& fn : wake)
        fn();
}

bool AsyncRwLock::try_acquire(bool exclusive) {
    std::lock_guard lock(mutex_);
    if (!waiters_.empty() || writer_ || (exclusive && readers_ > 0))
        return false;
    if (exclusive)
        writer_ = true;
    else
        ++readers_;
    return true;
}

asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::acquire(bool exclusive) {
    // A free lock is taken without suspending: a trip through the runtime's queue costs every
    // request a thread wake-up.
    if (try_acquire(exclusive))
        co_return Guard(this, exclusive);
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [this, exclusive](auto handler) {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            // The coroutine resumes on its own executor, never inside release().
            enqueue(exclusive, [shared] {
                auto ex = asio::get_associated_executor(*shared);
                asio::post(ex, std::move(*shared));
            });
        },
        asio::use_awaitable);
    co_return Guard(this, exclusive);
}

AsyncRwLock::Guard AsyncRwLock::acquire_blocking(bool exclusive) {
    std::promise<void> taken;
    auto done = taken.get_future();
    enqueue(exclusive, [&taken] { taken.set_value(); });
    done.wait();
    return Guard(this, exclusive);
}

} // namespace kelbo::datasrv
