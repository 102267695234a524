#include "common/blocking_pool.h"

#include <algorithm>

namespace kelbo {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(std::max<std::size_t>(1, max_threads)), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
    std::vector<std::thread> to_join;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        queue_.clear();
        wake_.notify_all();
        ended_.wait(lock, [this] { return live_.empty(); });
        to_join.swap(finished_);
    }
    for (auto& t : to_join)
        t.join();
}

void BlockingPool::post(Job job) {
    join_finished();
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    queue_.push_back(Entry{next_number_++, std::move(job)});
    // Every queued job needs a thread of its own: wake an idle one or start another.
    if (idle_ >= queue_.size()) {
        wake_.notify_one();
        return;
    }
    if (live_.size() < max_threads_) {
        std::uint64_t key = next_key_++;
        live_.push_back(Live{key, std::thread([this, key] { worker(key); })});
    }
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return live_.size();
}

std::size_t BlockingPool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_;
}

void BlockingPool::join_finished() {
    std::vector<std::thread> to_join;
    {
        std::lock_guard lock(mutex_);
        to_join.swap(finished_);
    }
    for (auto& t : to_join)
        t.join();
}

void BlockingPool::worker(std::uint64_t key) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty() && !stopping_) {
            ++idle_;
            bool woken = wake_.wait_for(lock, keep_alive_, [this] { return !queue_.empty() || stopping_; });
            --idle_;
            if (!woken)
                break;
        }
        if (stopping_ || queue_.empty())
            break;
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        entry.job(entry.number);
        entry.job = nullptr;
        lock.lock();
    }
    // Hand our own handle over to be joined by the next caller or the destructor.
    auto it = std::find_if(live_.begin(), live_.end(), [key](const Live& l) { return l.key == key; });
    finished_.push_back(std::move(it->thread));
    live_.erase(it);
    ended_.notify_all();
}

} // namespace kelbo
