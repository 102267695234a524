#pragma once
// A pool for blocking work: every job gets a thread of its own at once. An idle thread takes the
// next job; when none is idle a new thread is started, up to a cap far above what the program
// runs at once, so that one long job never holds up another. Threads that stay idle for a while
// end. Every job carries the pool's number for it, for error texts.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelbo {

class BlockingPool {
public:
    using Job = std::function<void(std::uint64_t job_number)>;

    explicit BlockingPool(std::size_t max_threads = 512,
                          std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
    // Waits for the running jobs to end; jobs that have not started are dropped.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    void post(Job job);
    void post(std::function<void()> job) {
        post(Job([job = std::move(job)](std::uint64_t) { job(); }));
    }

    std::size_t thread_count() const;
    // Threads waiting for a job right now.
    std::size_t idle_count() const;

private:
    void worker(std::uint64_t key);
    void join_finished();

    struct Entry {
        std::uint64_t number;
        Job job;
    };
    struct Live {
        std::uint64_t key;
        std::thread thread;
    };

    const std::size_t max_threads_;
    const std::chrono::milliseconds keep_alive_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<Entry> queue_;
    std::vector<Live> live_;
    std::vector<std::thread> finished_;
    std::size_t idle_ = 0;
    std::uint64_t next_number_ = 1;
    std::uint64_t next_key_ = 1;
    bool stopping_ = false;
};

} // namespace kelbo
