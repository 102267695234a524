#include "common/relay_socket.h"

#include "common/cloexec_socket.h"

#include <optional>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <linux/sockios.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <openssl/x509v3.h>

namespace kelbo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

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

void close_transport(RelayStream& ws) {
    error_code ec;
    beast::get_lowest_layer(ws).close(ec);
}

} // namespace

std::shared_ptr<ssl::context> make_relay_tls_context() {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    ctx->set_verify_mode(ssl::verify_peer);
    error_code ec;
    ctx->set_default_verify_paths(ec);
    return ctx;
}

asio::awaitable<RelayOpenResult> open_relay_socket(std::shared_ptr<RelayStream> ws,
                                                   const WssAddress& address,
                                                   std::chrono::milliseconds limit,
                                                   std::size_t message_limit,
                                                   std::chrono::milliseconds idle_limit) {
    auto executor = co_await asio::this_coro::executor;
    auto resolver = std::make_shared<tcp::resolver>(executor);
    auto finished = std::make_shared<bool>(false);
    auto timed_out = std::make_shared<bool>(false);

    asio::steady_timer watchdog(executor, limit);
    watchdog.async_wait(
        [weak = std::weak_ptr<RelayStream>(ws), resolver, finished, timed_out](error_code ec) {
            if (ec || *finished)
                return;
            *timed_out = true;
            resolver->cancel();
            if (auto s = weak.lock())
                close_transport(*s);
        });
    struct Finish {
        bool& finished;
        asio::steady_timer& watchdog;
        ~Finish() {
            finished = true;
            watchdog.cancel();
        }
    } finish{*finished, watchdog};

    auto failed = [&](const error_code& ec) { return RelayOpenResult{ec, *timed_out}; };
    auto [rec, endpoints] = co_await resolver->async_resolve(address.host, address.port, kAwait);
    if (rec)
        co_return failed(rec);
    auto& socket = beast::get_lowest_layer(*ws);
    if (auto ec = co_await connect_cloexec(socket, endpoints))
        co_return failed(ec);
    if (!expect_peer_name(ws->next_layer(), address.host))
        co_return failed(make_error_code(asio::error::invalid_argument));
    if (auto [ec] = co_await ws->next_layer().async_handshake(ssl::stream_base::client, kAwait);
        ec)
        co_return failed(ec);

    ws->set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
        // The handshake carries only what RFC 6455 needs.
        req.erase(beast::http::field::user_agent);
    }));
    // The handshake limit also bounds the closing handshake, so a relay that sends a close frame
    // and then falls silent still lets the session reconnect.
    ws->set_option(websocket::stream_base::timeout{limit, idle_limit, true});
    ws->auto_fragment(false);
    ws->read_message_max(message_limit);
    if (auto [ec] = co_await ws->async_handshake(address.host_header, address.target, kAwait); ec)
        co_return failed(ec);
    co_return RelayOpenResult{};
}

namespace {

// A count of the socket's send queue (SIOCOUTQ: not acknowledged; SIOCOUTQNSD: not sent yet);
// none when the socket cannot tell.
std::optional<std::size_t> send_queue(RelayStream& ws, unsigned long request) {
    auto& socket = beast::get_lowest_layer(ws);
    if (!socket.is_open())
        return std::nullopt;
    int queued = 0;
    if (::ioctl(socket.native_handle(), request, &queued) != 0 || queued < 0)
        return std::nullopt;
    return static_cast<std::size_t>(queued);
}

// Bytes written that the peer has not acknowledged yet.
std::optional<std::size_t> unacknowledged(RelayStream& ws) {
    return send_queue(ws, SIOCOUTQ);
}

// Checks once per period that the peer took some of our bytes in; closes the transport when
// the bytes waiting for it stayed exactly as they were (a peer that acknowledges anything lets
// the write hand over more, which changes the count). Ends when the write is done or the timer
// goes with its frame.
struct StallWatch {
    RelayStream& ws;
    asio::steady_timer& timer;
    std::chrono::milliseconds period;
    std::shared_ptr<bool> finished;
    std::optional<std::size_t> waiting;

    void arm() {
        timer.expires_after(period);
        timer.async_wait([self = *this](error_code ec) mutable {
            if (ec || *self.finished)
                return;
            auto now = unacknowledged(self.ws);
            if (!now || (*now > 0 && now == self.waiting)) {
                close_transport(self.ws);
                return;
            }
            self.waiting = now;
            self.arm();
        });
    }
};

} // namespace

asio::awaitable<error_code> send_relay_message(RelayStream& ws, bool binary,
                                               asio::const_buffer bytes,
                                               std::chrono::milliseconds stall_limit) {
    auto executor = co_await asio::this_coro::executor;
    auto finished = std::make_shared<bool>(false);
    // The timer ends with this frame and is cancelled first, so the stream the watch names is
    // alive whenever a handler finds the write unfinished.
    asio::steady_timer timer(executor);
    StallWatch{ws, timer, stall_limit, finished, unacknowledged(ws)}.arm();
    ws.binary(binary);
    auto [ec, n] = co_await ws.async_write(bytes, kAwait);
    (void)n;
    *finished = true;
    timer.cancel();
    co_return ec;
}

std::size_t relay_unsent_bytes(RelayStream& ws) {
    return unacknowledged(ws).value_or(0);
}

std::size_t relay_queued_bytes(RelayStream& ws) {
    return send_queue(ws, SIOCOUTQNSD).value_or(0);
}

} // namespace kelbo
