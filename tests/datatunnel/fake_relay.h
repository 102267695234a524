#pragma once
// A stand-in for the relay's data-host endpoint: a Beast WebSocket server over TLS on
// 127.0.0.1 with its own thread. It records every TCP attempt, every handshake request and
// every message the desktop sends, and lets the test send messages, pings and close frames to
// the desktop, or drop the connection.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/ioctl.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "../fakes/test_authority.h"

namespace kelbo::tunnel_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

inline constexpr auto kWaitLimit = std::chrono::seconds(30);

struct RelayMessage {
    bool binary = false;
    std::string data;
    std::chrono::steady_clock::time_point at{}; // when the relay had read all of it
};

// What the relay does with a connection.
enum class RelayMode {
    serve,  // completes the WebSocket handshake
    refuse, // answers the upgrade with 403
    silent, // accepts TCP and never says anything
    mute,   // completes the WebSocket handshake, then never reads (so never answers a ping)
};

// How the relay's reading behaves, for relays slower than the desktop's stream.
struct RelayTuning {
    int receive_buffer = 0;     // SO_RCVBUF of its connections; 0: the system's
    std::size_t read_rate = 0;  // bytes per second it reads at most; 0: as fast as they come
};

class FakeRelay;

class RelayPeer : public std::enable_shared_from_this<RelayPeer> {
  public:
    using Stream = websocket::stream<asio::ssl::stream<asio::ip::tcp::socket>>;
    RelayPeer(asio::ip::tcp::socket socket, asio::ssl::context& tls, std::mutex& mutex,
              std::condition_variable& cv)
        : ws_(std::move(socket), tls), mutex_(mutex), cv_(cv) {}

    void send_text(std::string text) { enqueue({Out::text, std::move(text)}); }
    void send_binary(std::string bytes) { enqueue({Out::binary, std::move(bytes)}); }
    void ping() { enqueue({Out::ping, {}}); }
    void close() { enqueue({Out::close, {}}); }
    // Bytes that arrived from the desktop and wait unread in the relay's socket.
    std::size_t unread_bytes() {
        int n = 0;
        if (::ioctl(beast::get_lowest_layer(ws_).native_handle(), FIONREAD, &n) != 0 || n < 0)
            return 0;
        return static_cast<std::size_t>(n);
    }
    // While paused the relay reads nothing (and answers no ping).
    void pause_reading() { paused_ = true; }
    void resume_reading() { paused_ = false; }
    // Ends the TCP connection without a close frame.
    void drop() {
        asio::post(ws_.get_executor(), [self = shared_from_this()] {
            boost::system::error_code ec;
            beast::get_lowest_layer(self->ws_).close(ec);
        });
    }

    bool wait_messages(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kWaitLimit, [&] { return messages_.size() >= n; });
    }
    bool wait_closed() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kWaitLimit, [&] { return closed_; });
    }
    // Messages, pings and closes the relay has finished writing.
    bool wait_sent(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kWaitLimit, [&] { return sent_ >= n; });
    }
    std::size_t sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    bool wait_pongs(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kWaitLimit, [&] { return pongs_ >= n; });
    }
    bool wait_messages_for(std::size_t n, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return messages_.size() >= n; });
    }
    std::vector<RelayMessage> messages_since(std::size_t from) const {
        std::lock_guard lock(mutex_);
        if (from >= messages_.size())
            return {};
        return {messages_.begin() + static_cast<std::ptrdiff_t>(from), messages_.end()};
    }
    std::vector<RelayMessage> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    std::string target() const { return target_; }
    // Names of the handshake request's headers, lower case, in order.
    std::vector<std::string> header_names() const { return header_names_; }

  private:
    friend class FakeRelay;
    struct Out {
        enum Kind { text, binary, ping, close } kind;
        std::string data;
    };

    void enqueue(Out out) {
        asio::post(ws_.get_executor(), [self = shared_from_this(), out = std::move(out)] {
            self->outbox_.push_back(std::move(out));
            if (!self->writing_)
                self->write_next();
        });
    }

    void write_next() {
        if (outbox_.empty()) {
            writing_ = false;
            return;
        }
        writing_ = true;
        auto self = shared_from_this();
        Out& out = outbox_.front();
        auto done = [self](boost::system::error_code, std::size_t = 0) {
            {
                std::lock_guard lock(self->mutex_);
                ++self->sent_;
            }
            self->cv_.notify_all();
            self->outbox_.pop_front();
            self->write_next();
        };
        switch (out.kind) {
        case Out::text:
        case Out::binary:
            ws_.binary(out.kind == Out::binary);
            ws_.async_write(asio::buffer(out.data), done);
            break;
        case Out::ping:
            ws_.async_ping({}, [done](boost::system::error_code ec) { done(ec); });
            break;
        case Out::close:
            ws_.async_close(websocket::close_code::normal,
                            [done](boost::system::error_code ec) { done(ec); });
            break;
        }
    }

    void record(RelayMessage m) {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(m));
        }
        cv_.notify_all();
    }
    void mark_closed() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        cv_.notify_all();
    }
    void count_pong() {
        {
            std::lock_guard lock(mutex_);
            ++pongs_;
        }
        cv_.notify_all();
    }

    Stream ws_;
    std::mutex& mutex_;
    std::condition_variable& cv_;
    std::deque<Out> outbox_;
    bool writing_ = false;
    std::string target_;
    std::vector<std::string> header_names_;
    std::vector<RelayMessage> messages_;
    std::size_t pongs_ = 0;
    std::size_t sent_ = 0;
    bool closed_ = false;
    std::atomic<bool> paused_{false};
};

class FakeRelay {
  public:
    FakeRelay(const fakes::TestAuthority& authority, RelayMode mode = RelayMode::serve,
              std::string address = "127.0.0.1", RelayTuning tuning = {})
        : tls_(asio::ssl::context::tls_server), acceptor_(io_), mode_(mode),
          address_(std::move(address)), tuning_(tuning) {
        tls_.use_certificate_chain_file(authority.cert_file.string());
        tls_.use_private_key_file(authority.key_file.string(), asio::ssl::context::pem);
        asio::ip::tcp::endpoint at(asio::ip::make_address(address_), 0);
        acceptor_.open(at.protocol());
        // Set before listening, so that accepted connections take it from the start.
        if (tuning_.receive_buffer > 0)
            acceptor_.set_option(asio::socket_base::receive_buffer_size(tuning_.receive_buffer));
        acceptor_.bind(at);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        asio::co_spawn(io_, accept_loop(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~FakeRelay() {
        io_.stop();
        thread_.join();
    }
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    std::string base() const { return "wss://" + address_ + ":" + std::to_string(port_); }

    // TCP connections accepted.
    bool wait_attempts(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kWaitLimit, [&] { return attempts_ >= n; });
    }
    std::size_t attempts() const {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    // Connections whose TLS handshake succeeded.
    std::size_t secured() const {
        std::lock_guard lock(mutex_);
        return secured_;
    }
    // WebSocket connections opened.
    bool wait_peers(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kWaitLimit, [&] { return peers_.size() >= n; });
    }
    std::size_t peer_count() const {
        std::lock_guard lock(mutex_);
        return peers_.size();
    }
    std::shared_ptr<RelayPeer> peer(std::size_t i) const {
        std::lock_guard lock(mutex_);
        return peers_.at(i);
    }

  private:
    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [ec, socket] =
                co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec)
                co_return;
            {
                std::lock_guard lock(mutex_);
                ++attempts_;
            }
            cv_.notify_all();
            if (mode_ == RelayMode::silent) {
                held_.push_back(std::move(socket));
                continue;
            }
            auto peer = std::make_shared<RelayPeer>(std::move(socket), tls_, mutex_, cv_);
            asio::co_spawn(io_, serve(peer), asio::detached);
        }
    }

    asio::awaitable<void> serve(std::shared_ptr<RelayPeer> peer) {
        constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
        auto& ws = peer->ws_;
        if (auto [ec] =
                co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server, tuple);
            ec)
            co_return;
        {
            std::lock_guard lock(mutex_);
            ++secured_;
        }
        beast::flat_buffer buffer;
        beast::http::request<beast::http::string_body> req;
        if (auto [ec, n] = co_await beast::http::async_read(ws.next_layer(), buffer, req, tuple);
            ec)
            co_return;
        if (mode_ == RelayMode::refuse) {
            beast::http::response<beast::http::string_body> res{beast::http::status::forbidden,
                                                                req.version()};
            res.set(beast::http::field::content_length, "0");
            co_await beast::http::async_write(ws.next_layer(), res, tuple);
            co_await ws.next_layer().async_shutdown(tuple);
            co_return;
        }
        peer->target_ = std::string(req.target());
        for (auto& field : req) {
            std::string name(field.name_string());
            for (auto& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            peer->header_names_.push_back(name);
        }
        ws.control_callback([raw = peer.get()](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong)
                raw->count_pong();
        });
        if (auto [ec] = co_await ws.async_accept(req, tuple); ec)
            co_return;
        {
            std::lock_guard lock(mutex_);
            peers_.push_back(peer);
        }
        cv_.notify_all();
        if (mode_ == RelayMode::mute) {
            // Holds the connection open without reading until the desktop lets it go; the
            // test can still send on it.
            asio::steady_timer idle(io_);
            while (beast::get_lowest_layer(ws).is_open()) {
                idle.expires_after(std::chrono::milliseconds(20));
                co_await idle.async_wait(tuple);
                boost::system::error_code ec;
                char probe = 0;
                auto& socket = beast::get_lowest_layer(ws);
                socket.non_blocking(true);
                // A peek tells whether the desktop closed, without taking any byte.
                if (socket.receive(asio::buffer(&probe, 1), asio::socket_base::message_peek,
                                   ec) == 0 &&
                    !ec)
                    break;
                if (ec && ec != asio::error::would_block)
                    break;
            }
            peer->mark_closed();
            co_return;
        }
        asio::steady_timer pause(io_);
        const std::size_t chunk = tuning_.read_rate ? 4096 : 1 << 20;
        // A limited rate is kept on average from the first read: each read waits until the
        // bytes read so far are due.
        const auto rate_start = std::chrono::steady_clock::now();
        std::uint64_t read_so_far = 0;
        beast::flat_buffer in;
        for (;;) {
            while (peer->paused_) {
                pause.expires_after(std::chrono::milliseconds(10));
                co_await pause.async_wait(tuple);
            }
            if (tuning_.read_rate) {
                pause.expires_at(rate_start + std::chrono::microseconds(read_so_far * 1'000'000 /
                                                                        tuning_.read_rate));
                co_await pause.async_wait(tuple);
            }
            auto [ec, n] = co_await ws.async_read_some(in, chunk, tuple);
            if (ec)
                break;
            read_so_far += n;
            if (!ws.is_message_done())
                continue;
            peer->record({!ws.got_text(), beast::buffers_to_string(in.data()),
                          std::chrono::steady_clock::now()});
            in.clear();
        }
        peer->mark_closed();
    }

    asio::ssl::context tls_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    RelayMode mode_;
    std::string address_;
    RelayTuning tuning_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t attempts_ = 0;
    std::size_t secured_ = 0;
    std::vector<std::shared_ptr<RelayPeer>> peers_;
    std::vector<asio::ip::tcp::socket> held_;
    std::thread thread_;
};

} // namespace kelbo::tunnel_test
