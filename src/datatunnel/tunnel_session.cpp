#include "datatunnel/tunnel_session.h"

#include <memory>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "common/bounded_json.h"
#include "common/relay_endpoint.h"
#include "common/relay_socket.h"
#include "datatunnel/outgoing_queue.h"

namespace kelbo::datatunnel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using boost::system::error_code;

namespace {


// One relay connection. The session holds its read half, the pump its write half; the
// transport is closed when both have let go, even while an abandoned read is still pending.
struct Connection {
    Connection(asio::any_io_executor executor, std::shared_ptr<ssl::context> tls)
        : tls_context(std::move(tls)), ws(executor, *tls_context) {}
    std::shared_ptr<ssl::context> tls_context; // outlives the stream that refers to it
    websocket::stream<ssl::stream<tcp::socket>> ws;
    bool read_held = true;
    bool write_held = true;

    void close_transport() {
        error_code ec;
        beast::get_lowest_layer(ws).close(ec);
    }
};

class Half {
  public:
    Half(std::shared_ptr<Connection> c, bool Connection::*which)
        : conn_(std::move(c)), which_(which) {}
    Half(Half&& other) noexcept : conn_(std::move(other.conn_)), which_(other.which_) {}
    Half& operator=(Half&&) = delete;
    ~Half() {
        if (!conn_)
            return;
        (*conn_).*which_ = false;
        if (!conn_->read_held && !conn_->write_held)
            conn_->close_transport();
    }
    Connection* operator->() const { return conn_.get(); }
    const std::shared_ptr<Connection>& shared() const { return conn_; }

  private:
    std::shared_ptr<Connection> conn_;
    bool Connection::*which_;
};

// A flag set from a completion handler, and the timer of the one coroutine that waits for it.
struct Latch {
    bool done = false;
    asio::steady_timer* waiter = nullptr;
    void set() {
        done = true;
        if (waiter)
            waiter->cancel();
    }
};

asio::awaitable<void> wait_for(std::shared_ptr<Latch> latch) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    struct Guard {
        Latch& latch;
        ~Guard() { latch.waiter = nullptr; }
    } guard{*latch};
    while (!latch->done) {
        timer.expires_at(asio::steady_timer::time_point::max());
        latch->waiter = &timer;
        error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

// One connection attempt; nothing when it fails or runs out of time.
asio::awaitable<std::shared_ptr<Connection>> connect_relay(const WssAddress& address,
                                                           std::shared_ptr<ssl::context> tls,
                                                           const TunnelSettings& settings) {
    auto executor = co_await asio::this_coro::executor;
    auto conn = std::make_shared<Connection>(executor, std::move(tls));
    const RelayOpenResult opened =
        co_await open_relay_socket(std::shared_ptr<RelayStream>(conn, &conn->ws), address,
                                   settings.connect_limit, settings.message_limit,
                                   settings.idle_limit);
    if (opened.error)
        co_return nullptr;
    co_return conn;
}

asio::awaitable<void> pump_outgoing(Half writer, QueueReceiver queue,
                                    std::chrono::milliseconds stall_limit) {
    while (auto message = co_await queue.next()) {
        error_code ec = co_await send_relay_message(writer->ws, message->binary,
                                                    asio::buffer(message->data), stall_limit);
        if (ec)
            break;
    }
    queue.close();
}

struct ReadSlot {
    beast::flat_buffer buffer;
    bool pending = false;
    bool done = false;
    bool text = false;
    error_code ec;
};

bool is_dreq(const nlohmann::json& value) {
    if (!value.is_object())
        return false;
    auto type = value.find("type");
    return type != value.end() && type->is_string() &&
           type->get_ref<const std::string&>() == "dreq";
}

// Serves one connection. Answers true when the stop signal ended it, false when the
// connection was lost (a close message, the end of the stream, a read error).
asio::awaitable<bool> message_loop(const Half& reader, const QueueSender& out,
                                   const PortSource& port, const StopReceiver& stop,
                                   const TunnelSettings& settings) {
    auto executor = co_await asio::this_coro::executor;
    auto wake = std::make_shared<asio::steady_timer>(executor);
    auto slot = std::make_shared<ReadSlot>();
    struct Unwatch {
        const StopReceiver& stop;
        unsigned id;
        ~Unwatch() { stop.unwatch(id); }
    } unwatch{stop,
              stop.watch([wake, executor] { asio::post(executor, [wake] { wake->cancel(); }); })};

    for (;;) {
        if (stop.stopped())
            co_return true;
        if (!slot->pending) {
            slot->pending = true;
            slot->done = false;
            slot->buffer.clear();
            // Left running when a stop ends the loop: the pump may still be writing answers on
            // this connection, so the read is abandoned rather than cancelled.
            reader->ws.async_read(slot->buffer,
                                  [slot, wake, conn = reader.shared()](error_code ec, std::size_t) {
                                      slot->ec = ec;
                                      slot->text = conn->ws.got_text();
                                      slot->done = true;
                                      wake->cancel();
                                  });
        }
        if (!slot->done) {
            wake->expires_at(asio::steady_timer::time_point::max());
            error_code ec;
            co_await wake->async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        slot->pending = false;
        if (slot->ec)
            co_return false;
        if (!slot->text)
            continue;
        auto value = parse_bounded_json(beast::buffers_to_string(slot->buffer.data()));
        if (!is_dreq(value))
            continue;
        asio::co_spawn(executor, forward_request(std::move(value), port, out, settings.forward),
                       asio::detached);
    }
}

} // namespace

asio::awaitable<void> run_data_tunnel(std::string url, PortSource port, StopReceiver stop,
                                      TunnelSettings settings) {
    auto executor = co_await asio::this_coro::executor;
    const std::optional<WssAddress> address = parse_wss_address(url);
    auto tls = make_relay_tls_context();

    while (!stop.stopped()) {
        std::shared_ptr<Connection> conn;
        try {
            if (address)
                conn = co_await connect_relay(*address, tls, settings);
            if (conn) {
                if (stop.stopped())
                    co_return; // dropped unread
                Half reader(conn, &Connection::read_held);
                Half writer(conn, &Connection::write_held);
                conn.reset();
                QueueReceiver queue;
                std::optional<QueueSender> out(queue.sender());
                auto pump_done = std::make_shared<Latch>();
                asio::co_spawn(executor, pump_outgoing(std::move(writer), std::move(queue),
                                             settings.send_stall_limit),
                               [pump_done](std::exception_ptr) { pump_done->set(); });

                // On a stop, the pump is left to write what the request tasks still answer.
                if (co_await message_loop(reader, *out, port, stop, settings))
                    co_return;
                out.reset();
                // Not raced with the stop: the answers still in flight finish the pump.
                co_await wait_for(pump_done);
                if (stop.stopped())
                    co_return;
            }
        } catch (const std::exception&) {
            // Out of memory and the like: treated as a lost connection.
        }
        if (co_await cancellable_wait(stop, settings.reconnect_wait))
            co_return;
    }
}

} // namespace kelbo::datatunnel
