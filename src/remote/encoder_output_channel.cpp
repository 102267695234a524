#include "remote/encoder_output_channel.h"

#include <algorithm>
#include <functional>

#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelbo::remote {

namespace asio = boost::asio;
using boost::system::error_code;

namespace detail {

struct ChannelState {
    using Waiter = std::move_only_function<void(error_code, std::optional<EncoderOutput>)>;

    std::mutex mutex;
    std::deque<EncoderOutput> items;
    std::size_t unit_bytes = 0; // of the access units in `items`
    bool sender_gone = false;
    bool receiver_gone = false;
    Waiter waiter; // the receive that waits for an item, if any
    std::uint64_t waiter_id = 0;

    void push(EncoderOutput item) {
        unit_bytes += size_of(item);
        items.push_back(std::move(item));
    }
    EncoderOutput pop() {
        EncoderOutput item = std::move(items.front());
        items.pop_front();
        unit_bytes -= size_of(item);
        return item;
    }
    static std::size_t size_of(const EncoderOutput& item) {
        auto* unit = std::get_if<AccessUnit>(&item);
        return unit ? unit->bytes.size() : 0;
    }

    Waiter take_waiter() {
        Waiter w = std::move(waiter);
        waiter = nullptr;
        return w;
    }
};

} // namespace detail

namespace {

struct InitiateReceive {
    std::shared_ptr<detail::ChannelState> state;

    template <class Handler> void operator()(Handler handler) const {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        // Completion always goes through the handler's executor, never inline.
        detail::ChannelState::Waiter complete =
            [h = std::move(handler),
             work = std::move(work)](error_code ec, std::optional<EncoderOutput> item) mutable {
                asio::post(asio::append(std::move(h), ec, std::move(item)));
            };

        std::unique_lock lock(state->mutex);
        if (!state->items.empty() || state->sender_gone) {
            std::optional<EncoderOutput> item;
            if (!state->items.empty())
                item = state->pop();
            lock.unlock();
            complete(error_code{}, std::move(item));
            return;
        }
        // The slot is set before the waiter is published: once published, the receive can
        // complete and its coroutine go on to its next operation on another thread.
        std::uint64_t id = ++state->waiter_id;
        if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr(state), id](asio::cancellation_type) {
                auto s = weak.lock();
                if (!s)
                    return;
                detail::ChannelState::Waiter w;
                {
                    std::lock_guard guard(s->mutex);
                    if (s->waiter && s->waiter_id == id)
                        w = s->take_waiter();
                }
                if (w)
                    w(asio::error::operation_aborted, std::nullopt);
            });
        }
        state->waiter = std::move(complete);
    }
};

} // namespace

std::pair<EncoderOutputSender, EncoderOutputReceiver> EncoderOutputChannel::make() {
    auto state = std::make_shared<detail::ChannelState>();
    return {EncoderOutputSender(state), EncoderOutputReceiver(state)};
}

EncoderOutputSender& EncoderOutputSender::operator=(EncoderOutputSender&& other) noexcept {
    if (this != &other) {
        EncoderOutputSender old(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

EncoderOutputSender::~EncoderOutputSender() {
    if (!state_)
        return;
    detail::ChannelState::Waiter w;
    {
        std::lock_guard lock(state_->mutex);
        state_->sender_gone = true;
        w = state_->take_waiter();
    }
    if (w)
        w(error_code{}, std::nullopt);
}

bool EncoderOutputSender::send(EncoderOutput item) {
    detail::ChannelState::Waiter w;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone)
            return false;
        w = state_->take_waiter();
        if (!w) {
            state_->push(std::move(item));
            return true;
        }
    }
    w(error_code{}, std::move(item));
    return true;
}

EncoderOutputReceiver& EncoderOutputReceiver::operator=(EncoderOutputReceiver&& other) noexcept {
    if (this != &other) {
        EncoderOutputReceiver old(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

EncoderOutputReceiver::~EncoderOutputReceiver() {
    if (!state_)
        return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->items.clear();
    state_->unit_bytes = 0;
}

// Not a coroutine itself: GCC 12 can destroy a temporary of a co_await expression twice.
asio::awaitable<std::optional<EncoderOutput>> EncoderOutputReceiver::receive() {
    return asio::async_initiate<const asio::use_awaitable_t<>&,
                                void(error_code, std::optional<EncoderOutput>)>(
        InitiateReceive{state_}, asio::use_awaitable);
}

std::optional<EncoderOutput> EncoderOutputReceiver::try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->items.empty())
        return std::nullopt;
    return state_->pop();
}

std::size_t EncoderOutputReceiver::queued_bytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->unit_bytes;
}

std::size_t EncoderOutputReceiver::drop_queued_units() {
    std::lock_guard lock(state_->mutex);
    auto& items = state_->items;
    auto kept = std::remove_if(items.begin(), items.end(), [](const EncoderOutput& item) {
        return std::holds_alternative<AccessUnit>(item);
    });
    auto dropped = static_cast<std::size_t>(items.end() - kept);
    items.erase(kept, items.end());
    state_->unit_bytes = 0;
    return dropped;
}

bool EncoderOutputReceiver::closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->sender_gone && state_->items.empty();
}

} // namespace kelbo::remote
