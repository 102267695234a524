#include "lib/media_server.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "common/cloexec_socket.h"
#include "common/random_hex.h"
#include "lib/asset_scheme.h"

namespace kelbo {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t kMaxRequestHead = 16 * 1024;
// Whole files are sent in pieces of this size, so a long video never sits in memory at once.
constexpr std::size_t kSendPiece = 256 * 1024;

const char* reason_of(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    default: return "Internal Server Error";
    }
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Request {
    std::string method, target;
    std::string range;
    bool keep_alive = true;
};

std::optional<Request> parse_head(std::string_view head) {
    Request req;
    auto line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    auto sp1 = line.find(' ');
    auto sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
    req.method = std::string(line.substr(0, sp1));
    req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    if (line.substr(sp2 + 1) == "HTTP/1.0") req.keep_alive = false;
    std::size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
        auto end = head.find("\r\n", at);
        if (end == std::string_view::npos) end = head.size();
        std::string_view h = head.substr(at, end - at);
        at = end + 2;
        auto colon = h.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = lower(h.substr(0, colon));
        std::string_view value = h.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (name == "range") req.range = std::string(value);
        if (name == "connection") req.keep_alive = lower(value) != "close";
    }
    return req;
}

} // namespace

struct MediaServer::State {
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    std::string secret = random_hex(32);
    unsigned short port = 0;
    std::thread thread;

    // What one request is answered with; the secret must open the path.
    AssetAnswer answer(const Request& req) const {
        const std::string prefix = "/" + secret + "/";
        if (req.method != "GET" && req.method != "HEAD")
            return {405, "text/plain; charset=utf-8", "method not allowed", {}};
        if (req.target.compare(0, prefix.size(), prefix) != 0)
            return {404, "text/plain; charset=utf-8", "not found", {}};
        std::string path = req.target.substr(prefix.size() - 1);
        if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
        return serve_asset_request(path, req.range, WholeFile::open);
    }

    // Sends `length` bytes of the open file; false when the file ended early (it shrank after
    // it was checked), as the announced length can then no longer be kept.
    static asio::awaitable<bool> send_file(tcp::socket& socket, int fd, std::uint64_t length) {
        std::vector<char> piece(kSendPiece);
        std::uint64_t sent = 0;
        while (sent < length) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), length - sent));
            ssize_t n = ::pread(fd, piece.data(), want, static_cast<off_t>(sent));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) co_return false;
            co_await asio::async_write(socket, asio::buffer(piece.data(), static_cast<std::size_t>(n)),
                                       asio::use_awaitable);
            sent += static_cast<std::uint64_t>(n);
        }
        co_return true;
    }

    asio::awaitable<void> session(tcp::socket socket) {
        try {
            asio::streambuf buffer(kMaxRequestHead);
            for (;;) {
                std::size_t n = co_await asio::async_read_until(socket, buffer, "\r\n\r\n", asio::use_awaitable);
                std::string head(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + n);
                buffer.consume(n);
                auto req = parse_head(head);
                AssetAnswer a = req ? answer(*req) : AssetAnswer{400, "text/plain; charset=utf-8", "bad request", {}};
                bool keep = req && req->keep_alive;
                bool has_origin = false;
                for (auto& h : a.headers) has_origin |= h.first == "Access-Control-Allow-Origin";
                if (!has_origin) a.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAssetPageOrigin));
                const bool streamed = a.file.get() >= 0;
                const bool with_body = !req || req->method != "HEAD";
                std::uint64_t length = streamed ? a.file_size : a.body.size();
                std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + reason_of(a.status) + "\r\n";
                out += "Content-Type: " + a.mime + "\r\n";
                out += "Content-Length: " + std::to_string(length) + "\r\n";
                out += "Cache-Control: no-store\r\n";
                for (auto& [k, v] : a.headers) out += k + ": " + v + "\r\n";
                out += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
                if (with_body && !streamed) out += a.body;
                co_await asio::async_write(socket, asio::buffer(out), asio::use_awaitable);
                if (with_body && streamed && !co_await send_file(socket, a.file.get(), length)) break;
                if (!keep) break;
            }
        } catch (const std::exception&) {
            // The player closed the connection or sent something unreadable: nothing to answer.
        }
    }

    asio::awaitable<void> accept_loop() {
        asio::steady_timer pause(io);
        for (;;) {
            auto socket = co_await accept_cloexec(acceptor);
            if (socket) {
                asio::co_spawn(io, session(std::move(*socket)), asio::detached);
                continue;
            }
            if (socket.error() == asio::error::operation_aborted) co_return;
            // Out of descriptors, say: the waiting connections are taken once some are free.
            pause.expires_after(std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::use_awaitable);
        }
    }
};

MediaServer::MediaServer() : state_(std::make_unique<State>()) {}

MediaServer::~MediaServer() {
    if (state_->thread.joinable()) {
        state_->io.stop();
        state_->thread.join();
    }
}

Status MediaServer::start() {
    boost::system::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    ec = open_cloexec(state_->acceptor);
    if (!ec) state_->acceptor.bind(endpoint, ec);
    if (!ec) state_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(ec.message());
    state_->port = state_->acceptor.local_endpoint().port();
    asio::co_spawn(state_->io, state_->accept_loop(), asio::detached);
    state_->thread = std::thread([s = state_.get()] {
        try {
            s->io.run();
        } catch (const std::exception&) {
        }
    });
    return {};
}

std::string MediaServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + "/" + state_->secret + "/";
}

} // namespace kelbo
