#include "datatunnel/tunnel_session.h"

#include <memory>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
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
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "common/relay_endpoint.h"
#include "datatunnel/outgoing_queue.h"

namespace kelbo::datatunnel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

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

std::shared_ptr<ssl::context> make_tls_context() {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    ctx->set_verify_mode(ssl::verify_peer);
    // The system's trust store (SSL_CERT_FILE / SSL_CERT_DIR where set).
    error_code ec;
    ctx->set_default_verify_paths(ec);
    return ctx;
}

// Certificate name check (and SNI for names), the same for an IP literal as for a host name.
bool expect_peer_name(ssl::stream<tcp::socket>& tls, const std::string& host) {
    SSL* handle = tls.native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(handle);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    error_code ec;
    asio::ip::make_address(host, ec);
    if (!ec)
        return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    return X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1 &&
           SSL_set_tlsext_host_name(handle, host.c_str()) == 1;
}

// One connection attempt; nothing when it fails or runs out of time.
asio::awaitable<std::shared_ptr<Connection>> connect_relay(const WssAddress& address,
                                                           std::shared_ptr<ssl::context> tls,
                                                           const TunnelSettings& settings) {
    auto executor = co_await asio::this_coro::executor;
    auto conn = std::make_shared<Connection>(executor, std::move(tls));
    auto resolver = std::make_shared<tcp::resolver>(executor);
    auto finished = std::make_shared<bool>(false);

    // One limit for the whole attempt: when it passes, whatever step is running fails.
    asio::steady_timer watchdog(executor, settings.connect_limit);
    watchdog.async_wait(
        [weak = std::weak_ptr<Connection>(conn), resolver, finished](error_code ec) {
            if (ec || *finished)
                return;
            resolver->cancel();
            if (auto c = weak.lock())
                c->close_transport();
        });
    struct Finish {
        bool& finished;
        asio::steady_timer& watchdog;
        ~Finish() {
            finished = true;
            watchdog.cancel();
        }
    } finish{*finished, watchdog};

    auto [rec, endpoints] = co_await resolver->async_resolve(address.host, address.port, kAwait);
    if (rec)
        co_return nullptr;
    auto& socket = beast::get_lowest_layer(conn->ws);
    if (auto [ec, at] = co_await asio::async_connect(socket, endpoints, kAwait); ec)
        co_return nullptr;
    if (!expect_peer_name(conn->ws.next_layer(), address.host))
        co_return nullptr;
    if (auto [ec] =
            co_await conn->ws.next_layer().async_handshake(ssl::stream_base::client, kAwait);
        ec)
        co_return nullptr;

    conn->ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
        // The handshake carries only what RFC 6455 needs.
        req.erase(beast::http::field::user_agent);
    }));
    // Also bounds the closing handshake, so a relay that sends a close frame and then falls
    // silent still lets the session reconnect.
    conn->ws.set_option(websocket::stream_base::timeout{settings.connect_limit,
                                                        websocket::stream_base::none(), false});
    conn->ws.auto_fragment(false);
    conn->ws.read_message_max(settings.message_limit);
    if (auto [ec] = co_await conn->ws.async_handshake(address.host_header, address.target, kAwait);
        ec)
        co_return nullptr;
    co_return conn;
}

asio::awaitable<void> pump_outgoing(Half writer, QueueReceiver queue) {
    while (auto message = co_await queue.next()) {
        writer->ws.binary(message->binary);
        auto [ec, n] = co_await writer->ws.async_write(asio::buffer(message->data), kAwait);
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
        auto value =
            nlohmann::json::parse(beast::buffers_to_string(slot->buffer.data()), nullptr, false);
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
    auto tls = make_tls_context();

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
                asio::co_spawn(executor, pump_outgoing(std::move(writer), std::move(queue)),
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
