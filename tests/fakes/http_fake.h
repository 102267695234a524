#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the native tests, plain or over TLS. Connections are
// served one at a time on the server's own thread; each answer is the handler's raw bytes and
// the connection is then closed. A streaming handler instead sends what it likes and may hold
// the connection open without finishing its answer. Every request seen is recorded for the test
// to inspect.
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include "test_authority.h"

namespace kelbo::fakes {

struct FakeRequest {
    std::string method;
    std::string target; // as sent: a path, or an absolute address when asked as a proxy
    std::map<std::string, std::string> headers; // names in lower case
};

using FakeHandler = std::function<std::string(const FakeRequest&)>;

// One connection as a streaming handler sees it.
class FakeConnection {
  public:
    virtual ~FakeConnection() = default;
    virtual void send(const std::string& bytes) = 0;
    // Keeps the connection open, sending nothing more, until the client closes it or the server
    // is being destroyed.
    virtual void hold() = 0;
};

using FakeStreamHandler = std::function<void(const FakeRequest&, FakeConnection&)>;

// "HTTP/1.1 <status>" with the given headers, a Content-Length for the body, and the body.
inline std::string http_response(const std::string& status, const std::string& body = "",
                                 const std::string& headers = "") {
    return "HTTP/1.1 " + status + "\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

class FakeHttpServer {
  public:
    explicit FakeHttpServer(FakeHandler handler, std::optional<TestAuthority> tls = std::nullopt)
        : handler_(std::move(handler)), acceptor_(io_) {
        start(std::move(tls));
    }
    explicit FakeHttpServer(FakeStreamHandler handler,
                            std::optional<TestAuthority> tls = std::nullopt)
        : stream_handler_(std::move(handler)), acceptor_(io_) {
        start(std::move(tls));
    }
    ~FakeHttpServer() {
        stopping_ = true;
        // Wakes the blocking accept so the thread can see the flag.
        boost::system::error_code ec;
        boost::asio::ip::tcp::socket poke(io_);
        poke.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
        thread_.join();
    }
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    unsigned short port() const { return port_; }
    std::string url(const std::string& path) const {
        return std::string(ssl_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
               path;
    }
    std::vector<FakeRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void start(std::optional<TestAuthority> tls) {
        namespace ip = boost::asio::ip;
        ip::tcp::endpoint at(ip::make_address("127.0.0.1"), 0);
        acceptor_.open(at.protocol());
        acceptor_.bind(at);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        if (tls) {
            ssl_.emplace(boost::asio::ssl::context::tls_server);
            ssl_->use_certificate_chain_file(tls->cert_file.string());
            ssl_->use_private_key_file(tls->key_file.string(), boost::asio::ssl::context::pem);
        }
        thread_ = std::thread([this] { serve(); });
    }

    template <class Stream> class StreamConnection final : public FakeConnection {
      public:
        StreamConnection(Stream& stream, const std::atomic<bool>& stopping)
            : stream_(stream), stopping_(stopping) {}
        void send(const std::string& bytes) override {
            boost::system::error_code ec;
            boost::asio::write(stream_, boost::asio::buffer(bytes), ec);
        }
        void hold() override {
            const int handle = stream_.lowest_layer().native_handle();
            while (!stopping_) {
                pollfd fd{handle, POLLIN, 0};
                if (::poll(&fd, 1, 50) <= 0)
                    continue;
                // Whatever the client still sends is dropped; its close ends the hold.
                char scrap[512];
                if (::recv(handle, scrap, sizeof scrap, 0) <= 0)
                    return;
            }
        }

      private:
        Stream& stream_;
        const std::atomic<bool>& stopping_;
    };

    template <class Stream> void exchange(Stream& stream) {
        boost::system::error_code ec;
        boost::asio::streambuf buf;
        boost::asio::read_until(stream, buf, "\r\n\r\n", ec);
        if (ec)
            return;
        std::string head(boost::asio::buffers_begin(buf.data()),
                         boost::asio::buffers_begin(buf.data()) + buf.size());
        FakeRequest req;
        std::size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        for (std::size_t at = line_end + 2; at < head.size();) {
            std::size_t end = head.find("\r\n", at);
            if (end == std::string::npos || end == at)
                break;
            std::string line = head.substr(at, end - at);
            std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (auto& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::size_t v = line.find_first_not_of(' ', colon + 1);
                req.headers[name] = v == std::string::npos ? "" : line.substr(v);
            }
            at = end + 2;
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(req);
        }
        if (stream_handler_) {
            StreamConnection<Stream> connection(stream, stopping_);
            stream_handler_(req, connection);
            return;
        }
        std::string answer = handler_(req);
        boost::asio::write(stream, boost::asio::buffer(answer), ec);
    }

    void serve() {
        while (true) {
            boost::asio::ip::tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (stopping_)
                return;
            if (ec)
                continue;
            if (ssl_) {
                boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> tls(socket, *ssl_);
                tls.handshake(boost::asio::ssl::stream_base::server, ec);
                if (ec)
                    continue; // e.g. the client refused the certificate
                exchange(tls);
                tls.shutdown(ec);
            } else {
                exchange(socket);
            }
            socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        }
    }

    FakeHandler handler_;
    FakeStreamHandler stream_handler_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::optional<boost::asio::ssl::context> ssl_;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<FakeRequest> requests_;
    std::thread thread_;
};

} // namespace kelbo::fakes
