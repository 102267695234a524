#pragma once
// Sockets made close-on-exec as they are made. Asio opens and accepts without SOCK_CLOEXEC, so
// any child started meanwhile (the web view's processes, a helper started by a library) would
// hold our listening sockets and connections open: a port that stays taken, a peer that never
// sees the end of its connection.
#include <expected>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kelbo {

// Opens `acceptor` for IPv4 TCP, close-on-exec and non-blocking (for accept_cloexec).
boost::system::error_code open_cloexec(boost::asio::ip::tcp::acceptor& acceptor);
// Opens `socket` for `protocol`, close-on-exec; an already open one is closed first.
boost::system::error_code open_cloexec(boost::asio::ip::tcp::socket& socket,
                                       const boost::asio::ip::tcp& protocol);

// The next connection of an acceptor opened by open_cloexec, close-on-exec from the start.
boost::asio::awaitable<std::expected<boost::asio::ip::tcp::socket, boost::system::error_code>>
accept_cloexec(boost::asio::ip::tcp::acceptor& acceptor);

// Connects `socket` to the first of `endpoints` that answers, as asio::async_connect does, each
// try on a socket of its own made by open_cloexec.
boost::asio::awaitable<boost::system::error_code>
connect_cloexec(boost::asio::ip::tcp::socket& socket,
                const boost::asio::ip::tcp::resolver::results_type& endpoints);

} // namespace kelbo
