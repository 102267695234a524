#include "common/cloexec_socket.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelbo {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

error_code last_error() {
    return {errno, boost::system::system_category()};
}

template <class Socket>
error_code assign_new(Socket& socket, const tcp& protocol, int extra_flags) {
    int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC | extra_flags,
                      protocol.protocol());
    if (fd < 0)
        return last_error();
    error_code ec;
    socket.assign(protocol, fd, ec);
    if (ec)
        ::close(fd);
    return ec;
}

} // namespace

error_code open_cloexec(tcp::acceptor& acceptor) {
    if (auto ec = assign_new(acceptor, tcp::v4(), SOCK_NONBLOCK))
        return ec;
    error_code ec;
    acceptor.native_non_blocking(true, ec);
    return ec;
}

error_code open_cloexec(tcp::socket& socket, const tcp& protocol) {
    error_code ignored;
    if (socket.is_open())
        socket.close(ignored);
    return assign_new(socket, protocol, 0);
}

asio::awaitable<std::expected<tcp::socket, error_code>> accept_cloexec(tcp::acceptor& acceptor) {
    constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
    for (;;) {
        int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            tcp::socket socket(acceptor.get_executor());
            error_code ec;
            socket.assign(tcp::v4(), fd, ec);
            if (ec) {
                ::close(fd);
                co_return std::unexpected(ec);
            }
            co_return socket;
        }
        // A connection that was reset while it waited is simply gone.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            co_return std::unexpected(last_error());
        if (auto [ec] = co_await acceptor.async_wait(tcp::acceptor::wait_read, kAwait); ec)
            co_return std::unexpected(ec);
    }
}

asio::awaitable<error_code> connect_cloexec(tcp::socket& socket,
                                            const tcp::resolver::results_type& endpoints) {
    constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
    error_code last = asio::error::not_found;
    for (const auto& entry : endpoints) {
        if (auto ec = open_cloexec(socket, entry.endpoint().protocol())) {
            last = ec;
            continue;
        }
        auto [ec] = co_await socket.async_connect(entry.endpoint(), kAwait);
        if (!ec)
            co_return error_code{};
        last = ec;
        // A try cancelled from outside (a stop, the time limit) ends the connecting.
        if (ec == asio::error::operation_aborted || !socket.is_open())
            co_return ec;
    }
    error_code ignored;
    socket.close(ignored);
    co_return last;
}

} // namespace kelbo
