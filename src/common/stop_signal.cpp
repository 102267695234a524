#include "common/stop_signal.h"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelbo {

namespace asio = boost::asio;

void detail::StopState::fire() {
    std::vector<std::pair<unsigned, std::function<void()>>> run;
    {
        std::lock_guard lock(mutex);
        if (stopped.exchange(true, std::memory_order_acq_rel)) return;
        run.swap(watchers);
    }
    for (auto& [id, fn] : run) fn();
}

StopSender::StopSender() : state_(std::make_shared<detail::StopState>()) {}

StopSender::~StopSender() {
    if (state_) state_->fire();
}

StopSender& StopSender::operator=(StopSender&& other) noexcept {
    if (this != &other) {
        if (state_) state_->fire();
        state_ = std::move(other.state_);
    }
    return *this;
}

void StopSender::stop() {
    if (state_) state_->fire();
}

StopReceiver StopSender::receiver() const { return StopReceiver(state_); }

unsigned StopReceiver::watch(std::function<void()> fn) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->stopped.load(std::memory_order_acquire)) {
            unsigned id = ++state_->next_id;
            state_->watchers.emplace_back(id, std::move(fn));
            return id;
        }
    }
    fn();
    return 0;
}

void StopReceiver::unwatch(unsigned id) const {
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->watchers, [id](auto& w) { return w.first == id; });
}

asio::awaitable<bool> cancellable_wait(StopReceiver stop,
                                       std::chrono::steady_clock::duration duration) {
    if (stop.stopped()) co_return true;
    auto executor = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(executor, duration);
    unsigned id = stop.watch([timer, executor] {
        asio::post(executor, [timer] { timer->cancel(); });
    });
    boost::system::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    stop.unwatch(id);
    co_return stop.stopped();
}

} // namespace kelbo
