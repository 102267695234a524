#include "common/cloexec_socket.h"

#include <fcntl.h>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace kelbo;

namespace {

bool close_on_exec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

TEST(CloexecSocket, ListenerAcceptedAndConnectedSocketsAreCloseOnExecFromTheStart) {
    asio::io_context io;
    tcp::acceptor acceptor(io);
    ASSERT_FALSE(open_cloexec(acceptor));
    acceptor.bind({asio::ip::address_v4::loopback(), 0});
    acceptor.listen();
    EXPECT_TRUE(close_on_exec(acceptor.native_handle()));
    const auto port = acceptor.local_endpoint().port();

    // A port nothing listens on comes first: the next address is tried, on a socket of its own.
    tcp::acceptor refusing(io, {asio::ip::address_v4::loopback(), 0});
    const auto closed_port = refusing.local_endpoint().port();
    refusing.close();
    tcp::resolver resolver(io);
    auto refused = resolver.resolve("127.0.0.1", std::to_string(closed_port));
    auto good = resolver.resolve("127.0.0.1", std::to_string(port));

    tcp::socket client(io);
    auto connected = asio::co_spawn(
        io,
        [&]() -> asio::awaitable<boost::system::error_code> {
            auto first = co_await connect_cloexec(client, refused);
            EXPECT_TRUE(first);
            EXPECT_FALSE(client.is_open());
            co_return co_await connect_cloexec(client, good);
        },
        asio::use_future);
    std::optional<tcp::socket> server_side;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto got = co_await accept_cloexec(acceptor);
            EXPECT_TRUE(got);
            if (got)
                server_side.emplace(std::move(*got));
        },
        asio::detached);
    io.run();
    EXPECT_FALSE(connected.get());
    ASSERT_TRUE(server_side);
    EXPECT_TRUE(close_on_exec(client.native_handle()));
    EXPECT_TRUE(close_on_exec(server_side->native_handle()));

    tcp::socket other(io);
    ASSERT_FALSE(open_cloexec(other, tcp::v4()));
    EXPECT_TRUE(close_on_exec(other.native_handle()));
}

} // namespace
