#pragma once
// The TLS WebSocket to the relay and the one bounded attempt that opens it.
#include <chrono>
#include <cstddef>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/system/error_code.hpp>

#include "common/relay_endpoint.h"

namespace kelbo {

using RelayStream =
    boost::beast::websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>>;

// A client context that checks the relay's certificate against the system's trust store
// (SSL_CERT_FILE / SSL_CERT_DIR where set).
std::shared_ptr<boost::asio::ssl::context> make_relay_tls_context();

struct RelayOpenResult {
    boost::system::error_code error; // empty when the socket is open
    bool timed_out = false;          // the limit passed while a step was running
};

// Resolution, TCP, TLS (with the certificate's name checked against the address's host, an IP
// literal as well as a name) and the WebSocket handshake, bounded as a whole by `limit`; when the
// limit passes, whatever step is running fails. The handshake carries no User-Agent, the socket
// does not fragment, reads at most `message_limit` bytes, and `limit` also bounds its closing
// handshake. `ws` is fresh; only a weak reference to it is kept past the attempt.
//
// Once open, a relay that has sent nothing for half of `idle_limit` is pinged, and one that
// stays silent for `idle_limit` is taken for gone: the transport is closed and the pending read
// fails. A peer that vanished without closing (a sleep, a dropped network) is noticed so.
boost::asio::awaitable<RelayOpenResult> open_relay_socket(std::shared_ptr<RelayStream> ws,
                                                          const WssAddress& address,
                                                          std::chrono::milliseconds limit,
                                                          std::size_t message_limit,
                                                          std::chrono::milliseconds idle_limit);

// Writes one whole message. When the relay acknowledges none of our bytes for `stall_limit`
// while the message is going out, the transport is closed, so that the write and the pending
// read both fail and the connection is given up; a slow relay that keeps taking bytes in is
// waited for.
boost::asio::awaitable<boost::system::error_code>
send_relay_message(RelayStream& ws, bool binary, boost::asio::const_buffer bytes,
                   std::chrono::milliseconds stall_limit);

// Bytes written to the connection that the relay has not yet acknowledged; 0 when unknown.
std::size_t relay_unsent_bytes(RelayStream& ws);

// Of those, the bytes still queued at our end, not yet sent because the connection's window is
// full (what is on the wire does not count); 0 when unknown.
std::size_t relay_queued_bytes(RelayStream& ws);

} // namespace kelbo
