#pragma once
// The unbounded first-in first-out queue of one relay connection: many senders (the session and
// every request task), one receiver (the outgoing pump). Pushing never waits. Once the receiver
// has closed, pushed messages are dropped without an error. Every user of one queue runs on the
// tunnel's single runtime thread, so the queue needs no lock.
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace kelbo::datatunnel {

struct WsMessage {
    bool binary = false;
    std::string data;
};

namespace detail {
struct QueueState {
    std::deque<WsMessage> items;
    std::size_t senders = 0;
    bool closed = false;
    boost::asio::steady_timer* waiter = nullptr; // the receiver's, while it waits
    void wake();
};
} // namespace detail

class QueueSender {
  public:
    QueueSender(const QueueSender& other);
    QueueSender& operator=(const QueueSender&) = delete;
    QueueSender(QueueSender&& other) noexcept : state_(std::move(other.state_)) {}
    ~QueueSender();

    void push(WsMessage message) const;

  private:
    friend class QueueReceiver;
    explicit QueueSender(std::shared_ptr<detail::QueueState> state);
    std::shared_ptr<detail::QueueState> state_;
};

class QueueReceiver {
  public:
    QueueReceiver();
    QueueReceiver(QueueReceiver&&) noexcept = default;
    ~QueueReceiver() { close(); }

    // A sending side for this queue.
    QueueSender sender() const;

    // The next message; nothing once the queue is empty and no sending side is left.
    boost::asio::awaitable<std::optional<WsMessage>> next();

    // Drops what is queued; from now on pushes are discarded.
    void close();

  private:
    std::shared_ptr<detail::QueueState> state_;
};

} // namespace kelbo::datatunnel
