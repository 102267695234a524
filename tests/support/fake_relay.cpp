// The Beast server behind fake_relay.h.
#include "fake_relay.h"

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/ioctl.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace kelbo::tunnel_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct RelayPeer::State : std::enable_shared_from_this<RelayPeer::State> {
    using Stream = websocket::stream<asio::ssl::stream<asio::ip::tcp::socket>>;
    struct Out {
        enum Kind { text, binary, ping, close } kind;
        std::string data;
    };

    State(asio::ip::tcp::socket socket, asio::ssl::context& tls, std::mutex& mutex,
          std::condition_variable& cv)
        : ws(std::move(socket), tls), mutex(mutex), cv(cv) {}

    void enqueue(Out out) {
        asio::post(ws.get_executor(), [self = shared_from_this(), out = std::move(out)] {
            self->outbox.push_back(std::move(out));
            if (!self->writing)
                self->write_next();
        });
    }

    void write_next() {
        if (outbox.empty()) {
            writing = false;
            return;
        }
        writing = true;
        auto self = shared_from_this();
        Out& out = outbox.front();
        auto done = [self](boost::system::error_code, std::size_t = 0) {
            {
                std::lock_guard lock(self->mutex);
                ++self->sent;
            }
            self->cv.notify_all();
            self->outbox.pop_front();
            self->write_next();
        };
        switch (out.kind) {
        case Out::text:
        case Out::binary:
            ws.binary(out.kind == Out::binary);
            ws.async_write(asio::buffer(out.data), done);
            break;
        case Out::ping:
            ws.async_ping({}, [done](boost::system::error_code ec) { done(ec); });
            break;
        case Out::close:
            ws.async_close(websocket::close_code::normal,
                           [done](boost::system::error_code ec) { done(ec); });
            break;
        }
    }

    void record(RelayMessage m) {
        {
            std::lock_guard lock(mutex);
            messages.push_back(std::move(m));
        }
        cv.notify_all();
    }
    void mark_closed() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        cv.notify_all();
    }
    void count_pong() {
        {
            std::lock_guard lock(mutex);
            ++pongs;
        }
        cv.notify_all();
    }

    Stream ws;
    // The relay's, shared by all its connections.
    std::mutex& mutex;
    std::condition_variable& cv;
    std::deque<Out> outbox;
    bool writing = false;
    std::string target;
    std::vector<std::string> header_names;
    std::vector<RelayMessage> messages;
    std::size_t pongs = 0;
    std::size_t sent = 0;
    bool closed = false;
    std::atomic<bool> paused{false};
};

RelayPeer::RelayPeer(std::shared_ptr<State> state) : state_(std::move(state)) {}
RelayPeer::~RelayPeer() = default;

void RelayPeer::send_text(std::string text) { state_->enqueue({State::Out::text, std::move(text)}); }
void RelayPeer::send_binary(std::string bytes) {
    state_->enqueue({State::Out::binary, std::move(bytes)});
}
void RelayPeer::ping() { state_->enqueue({State::Out::ping, {}}); }
void RelayPeer::close() { state_->enqueue({State::Out::close, {}}); }

std::size_t RelayPeer::unread_bytes() {
    int n = 0;
    if (::ioctl(beast::get_lowest_layer(state_->ws).native_handle(), FIONREAD, &n) != 0 || n < 0)
        return 0;
    return static_cast<std::size_t>(n);
}

void RelayPeer::pause_reading() { state_->paused = true; }
void RelayPeer::resume_reading() { state_->paused = false; }

void RelayPeer::drop() {
    asio::post(state_->ws.get_executor(), [self = state_] {
        boost::system::error_code ec;
        beast::get_lowest_layer(self->ws).close(ec);
    });
}

bool RelayPeer::wait_messages(std::size_t n) {
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, kWaitLimit, [&] { return state_->messages.size() >= n; });
}
bool RelayPeer::wait_closed() {
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, kWaitLimit, [&] { return state_->closed; });
}
bool RelayPeer::wait_sent(std::size_t n) {
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, kWaitLimit, [&] { return state_->sent >= n; });
}
std::size_t RelayPeer::sent() const {
    std::lock_guard lock(state_->mutex);
    return state_->sent;
}
bool RelayPeer::wait_pongs(std::size_t n) {
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, kWaitLimit, [&] { return state_->pongs >= n; });
}
bool RelayPeer::wait_messages_for(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, limit, [&] { return state_->messages.size() >= n; });
}
std::vector<RelayMessage> RelayPeer::messages_since(std::size_t from) const {
    std::lock_guard lock(state_->mutex);
    const auto& all = state_->messages;
    if (from >= all.size())
        return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}
std::vector<RelayMessage> RelayPeer::messages() const {
    std::lock_guard lock(state_->mutex);
    return state_->messages;
}
bool RelayPeer::closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
}
// Set once, before the connection is handed to the test.
std::string RelayPeer::target() const { return state_->target; }
std::vector<std::string> RelayPeer::header_names() const { return state_->header_names; }

class FakeRelay::Server {
  public:
    Server(const fakes::TestAuthority& authority, RelayMode mode, std::string address,
           RelayTuning tuning)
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
    ~Server() {
        io_.stop();
        thread_.join();
    }

    std::string base() const { return "wss://" + address_ + ":" + std::to_string(port_); }

    bool wait_attempts(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kWaitLimit, [&] { return attempts_ >= n; });
    }
    std::size_t attempts() const {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    std::size_t secured() const {
        std::lock_guard lock(mutex_);
        return secured_;
    }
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
    using State = RelayPeer::State;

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
            auto peer = std::make_shared<State>(std::move(socket), tls_, mutex_, cv_);
            asio::co_spawn(io_, serve(peer), asio::detached);
        }
    }

    asio::awaitable<void> serve(std::shared_ptr<State> peer) {
        constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
        auto& ws = peer->ws;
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
        peer->target = std::string(req.target());
        for (auto& field : req) {
            std::string name(field.name_string());
            for (auto& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            peer->header_names.push_back(name);
        }
        ws.control_callback([raw = peer.get()](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong)
                raw->count_pong();
        });
        if (auto [ec] = co_await ws.async_accept(req, tuple); ec)
            co_return;
        {
            std::lock_guard lock(mutex_);
            peers_.push_back(std::make_shared<RelayPeer>(peer));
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
            while (peer->paused) {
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

FakeRelay::FakeRelay(const fakes::TestAuthority& authority, RelayMode mode, std::string address,
                     RelayTuning tuning)
    : server_(std::make_unique<Server>(authority, mode, std::move(address), tuning)) {}
FakeRelay::~FakeRelay() = default;

std::string FakeRelay::base() const { return server_->base(); }
bool FakeRelay::wait_attempts(std::size_t n) { return server_->wait_attempts(n); }
std::size_t FakeRelay::attempts() const { return server_->attempts(); }
std::size_t FakeRelay::secured() const { return server_->secured(); }
bool FakeRelay::wait_peers(std::size_t n) { return server_->wait_peers(n); }
std::size_t FakeRelay::peer_count() const { return server_->peer_count(); }
std::shared_ptr<RelayPeer> FakeRelay::peer(std::size_t i) const { return server_->peer(i); }

} // namespace kelbo::tunnel_test
