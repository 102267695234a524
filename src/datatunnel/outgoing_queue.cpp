#include "datatunnel/outgoing_queue.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelbo::datatunnel {

namespace asio = boost::asio;

void detail::QueueState::wake() {
    if (waiter)
        waiter->cancel();
}

QueueSender::QueueSender(std::shared_ptr<detail::QueueState> state) : state_(std::move(state)) {
    ++state_->senders;
}

QueueSender::QueueSender(const QueueSender& other) : state_(other.state_) {
    if (state_)
        ++state_->senders;
}

QueueSender::~QueueSender() {
    if (!state_)
        return;
    if (--state_->senders == 0)
        state_->wake();
}

void QueueSender::push(WsMessage message) const {
    if (!state_ || state_->closed)
        return;
    state_->items.push_back(std::move(message));
    state_->wake();
}

QueueReceiver::QueueReceiver() : state_(std::make_shared<detail::QueueState>()) {}

QueueSender QueueReceiver::sender() const {
    return QueueSender(state_);
}

asio::awaitable<std::optional<WsMessage>> QueueReceiver::next() {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Cleared however this frame ends, so a sender never wakes a timer that is gone.
    struct WaiterGuard {
        detail::QueueState& state;
        ~WaiterGuard() { state.waiter = nullptr; }
    } guard{*state_};
    while (state_->items.empty() && state_->senders > 0 && !state_->closed) {
        timer.expires_at(asio::steady_timer::time_point::max());
        state_->waiter = &timer;
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        state_->waiter = nullptr;
    }
    if (state_->items.empty() || state_->closed)
        co_return std::nullopt;
    WsMessage message = std::move(state_->items.front());
    state_->items.pop_front();
    co_return message;
}

void QueueReceiver::close() {
    if (!state_)
        return;
    state_->closed = true;
    state_->items.clear();
}

} // namespace kelbo::datatunnel
