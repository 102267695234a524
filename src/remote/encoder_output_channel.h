#pragma once
// The unbounded first-in first-out road from an encoder's output reader to the session. The
// sender never waits; the receiver sees the end once the sender is gone and every item taken.
// Either side may live on any thread.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "remote/h264_units.h"

namespace kelbo::remote {

namespace detail {
struct ChannelState;
}

class EncoderOutputSender {
  public:
    EncoderOutputSender(EncoderOutputSender&&) noexcept = default;
    EncoderOutputSender& operator=(EncoderOutputSender&&) noexcept;
    ~EncoderOutputSender(); // closes the channel
    // False when the receiver is gone; the item is dropped then.
    bool send(EncoderOutput item);

  private:
    friend struct EncoderOutputChannel;
    explicit EncoderOutputSender(std::shared_ptr<detail::ChannelState> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::ChannelState> state_;
};

class EncoderOutputReceiver {
  public:
    EncoderOutputReceiver(EncoderOutputReceiver&&) noexcept = default;
    EncoderOutputReceiver& operator=(EncoderOutputReceiver&&) noexcept;
    ~EncoderOutputReceiver(); // the sender's next send answers false

    // The next item in order; none once the channel is closed and empty. Cancellable (for
    // racing it against other sources): a cancelled wait takes no item.
    boost::asio::awaitable<std::optional<EncoderOutput>> receive();
    // The next item when one is queued; never waits.
    std::optional<EncoderOutput> try_receive();
    // True once the sender is gone and every item was taken.
    bool closed() const;
    // Bytes of the access units waiting in the channel.
    std::size_t queued_bytes() const;
    // Drops the access units waiting in the channel (codec configurations stay); answers how
    // many went.
    std::size_t drop_queued_units();

  private:
    friend struct EncoderOutputChannel;
    explicit EncoderOutputReceiver(std::shared_ptr<detail::ChannelState> s)
        : state_(std::move(s)) {}
    std::shared_ptr<detail::ChannelState> state_;
};

struct EncoderOutputChannel {
    static std::pair<EncoderOutputSender, EncoderOutputReceiver> make();
};

} // namespace kelbo::remote
