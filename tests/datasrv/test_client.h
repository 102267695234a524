#pragma once
// A plain HTTP/1.1 client for the service tests: sends raw bytes to 127.0.0.1, reads until the
// server closes, and splits what came back. Every wait is bounded, so a hung server fails the
// test instead of stalling it.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace kelbo::test {

struct HttpAnswer {
    bool closed_without_reply = false;
    std::string status_line;
    int status = 0;
    std::map<std::string, std::string> headers; // names as sent
    std::vector<std::string> header_order;
    std::string body;
};

inline HttpAnswer refused() {
    HttpAnswer a;
    a.closed_without_reply = true;
    return a;
}

// The key of the data service on a port, as the test that started it registered it: every
// request sent there carries it after its request line, as the tunnel's do, unless the test
// asks for none.
class ServiceKeys {
  public:
    static void remember(std::uint16_t port, std::string key) {
        std::lock_guard lock(mutex());
        keys()[port] = std::move(key);
    }
    static std::string of(std::uint16_t port) {
        std::lock_guard lock(mutex());
        auto it = keys().find(port);
        return it == keys().end() ? std::string() : it->second;
    }

  private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::map<std::uint16_t, std::string>& keys() {
        static std::map<std::uint16_t, std::string> k;
        return k;
    }
};

enum class WithKey { registered, none };

class RawConnection {
  public:
    explicit RawConnection(std::uint16_t port, WithKey with = WithKey::registered)
        : RawConnection(port, with, Later{}) {
        connect();
    }
    // The socket now, the connection at connect(): a test that fills the descriptor table
    // first has its socket already.
    struct Later {};
    RawConnection(std::uint16_t port, WithKey with, Later)
        : key_(with == WithKey::registered ? ServiceKeys::of(port) : std::string()), port_(port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    bool connect() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port_);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        return connected_;
    }
    ~RawConnection() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& given) {
        std::string bytes = with_key(given);
        std::size_t done = 0;
        while (done < bytes.size()) {
            auto n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    void close_sending() { ::shutdown(fd_, SHUT_WR); }

    // Whether the server ends the connection (closes or resets it) within `limit`, reading and
    // dropping whatever it sends first.
    bool ended_within(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buf[4096];
            auto n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
        }
    }

    // Reads until the server closes (or 30 s pass without data).
    HttpAnswer receive() {
        std::string raw;
        char buf[65536];
        for (;;) {
            auto n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            raw.append(buf, static_cast<std::size_t>(n));
        }
        return parse(raw);
    }

    static HttpAnswer parse(const std::string& raw) {
        HttpAnswer a;
        auto end = raw.find("\r\n\r\n");
        if (raw.empty() || end == std::string::npos) {
            a.closed_without_reply = raw.empty();
            return a;
        }
        std::string head = raw.substr(0, end);
        a.body = raw.substr(end + 4);
        std::size_t pos = head.find("\r\n");
        a.status_line = head.substr(0, pos);
        a.status = std::stoi(a.status_line.substr(9, 3));
        while (pos != std::string::npos) {
            std::size_t next = head.find("\r\n", pos + 2);
            std::string line =
                head.substr(pos + 2, next == std::string::npos ? next : next - pos - 2);
            auto colon = line.find(": ");
            a.headers[line.substr(0, colon)] = line.substr(colon + 2);
            a.header_order.push_back(line.substr(0, colon));
            pos = next;
        }
        return a;
    }

  private:
    // The key line goes right after the first line break, wherever the sends cut the head.
    std::string with_key(const std::string& bytes) {
        if (key_.empty() || key_sent_)
            return bytes;
        std::size_t at = std::string::npos;
        if (last_cr_ && !bytes.empty() && bytes.front() == '\n')
            at = 1;
        else if (auto crlf = bytes.find("\r\n"); crlf != std::string::npos)
            at = crlf + 2;
        last_cr_ = !bytes.empty() && bytes.back() == '\r';
        if (at == std::string::npos)
            return bytes;
        key_sent_ = true;
        std::string out = bytes;
        out.insert(at, "Authorization: Bearer " + key_ + "\r\n");
        return out;
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string key_;
    std::uint16_t port_ = 0;
    bool key_sent_ = false;
    bool last_cr_ = false;
};

inline bool can_connect(std::uint16_t port) {
    return RawConnection(port).connected();
}

// One request with a Content-Length and "Connection: close", as the relay tunnel sends it.
inline HttpAnswer http_request(std::uint16_t port, const std::string& method,
                               const std::string& target, const std::string& body = "",
                               const std::string& extra_headers = "",
                               WithKey with = WithKey::registered) {
    RawConnection c(port, with);
    if (!c.connected())
        return refused();
    c.send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" +
           body);
    return c.receive();
}

} // namespace kelbo::test
