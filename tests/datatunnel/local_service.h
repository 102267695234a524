#pragma once
// A stand-in for the local data service: a plain HTTP/1.1 listener on 127.0.0.1 that reads one
// request per connection (head and Content-Length body), records its raw bytes, answers with
// whatever bytes the handler gives and closes. A handler that gives nothing holds the connection
// open, sending nothing, until the client goes or the server is destroyed. Connections are
// served concurrently.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "datatunnel/forward_request.h"

#include <boost/asio.hpp>

namespace kelbo::tunnel_test {

using ServiceHandler = std::function<std::optional<std::string>(const std::string& request)>;

class LocalService {
  public:
    explicit LocalService(ServiceHandler handler) : handler_(std::move(handler)), acceptor_(io_) {
        namespace ip = boost::asio::ip;
        ip::tcp::endpoint at(ip::make_address("127.0.0.1"), 0);
        acceptor_.open(at.protocol());
        acceptor_.bind(at);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        accept_thread_ = std::thread([this] { accept_loop(); });
    }
    ~LocalService() {
        stopping_ = true;
        boost::system::error_code ec;
        boost::asio::ip::tcp::socket poke(io_);
        poke.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
        accept_thread_.join();
        for (auto& t : connections_)
            t.join();
    }
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    std::uint16_t port() const { return port_; }

    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Waits up to 30 s until `n` requests have been read.
    bool wait_requests(std::size_t n) const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return requests_.size() >= n; });
    }

  private:
    void accept_loop() {
        while (true) {
            auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
            boost::system::error_code ec;
            acceptor_.accept(*socket, ec);
            if (stopping_)
                return;
            if (ec)
                continue;
            connections_.emplace_back([this, socket] { serve(*socket); });
        }
    }

    void serve(boost::asio::ip::tcp::socket& socket) {
        boost::system::error_code ec;
        std::string data;
        std::size_t head_end;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            char buf[4096];
            std::size_t n = socket.read_some(boost::asio::buffer(buf), ec);
            if (ec)
                return;
            data.append(buf, n);
        }
        std::size_t length = 0;
        std::string lower = data.substr(0, head_end);
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::stoul(lower.substr(at + 17));
        while (data.size() < head_end + 4 + length) {
            char buf[4096];
            std::size_t n = socket.read_some(boost::asio::buffer(buf), ec);
            if (ec)
                break;
            data.append(buf, n);
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(data);
        }
        cv_.notify_all();
        std::optional<std::string> answer = handler_(data);
        if (answer) {
            boost::asio::write(socket, boost::asio::buffer(*answer), ec);
            socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
            return;
        }
        const int handle = socket.native_handle();
        while (!stopping_) {
            pollfd fd{handle, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0)
                continue;
            char scrap[512];
            if (::recv(handle, scrap, sizeof scrap, 0) <= 0)
                return;
        }
    }

    ServiceHandler handler_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<std::string> requests_;
    std::vector<std::thread> connections_; // touched by the accept thread only, until joined
    std::thread accept_thread_;
};

// "HTTP/1.1 <status>" with the headers, a Content-Length and the body.
inline std::string http_answer(const std::string& status, const std::string& body,
                               const std::string& headers = "") {
    return "HTTP/1.1 " + status + "\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The port source the tunnel asks for each request: always this service's port.
inline datatunnel::PortSource port_of(const LocalService& service) {
    return [p = service.port()] { return std::optional<datatunnel::ServiceAddress>({p, {}}); };
}

// A binary answer frame as the tunnel sends it: the request id, little-endian, then the body.
inline std::string frame_of(std::uint32_t id, const std::string& body) {
    std::string frame;
    for (int shift = 0; shift < 32; shift += 8)
        frame.push_back(static_cast<char>(id >> shift));
    return frame + body;
}

} // namespace kelbo::tunnel_test
