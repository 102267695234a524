#pragma once
// A stand-in for the relay's data-host endpoint: a Beast WebSocket server over TLS on
// 127.0.0.1 with its own thread. It records every TCP attempt, every handshake request and
// every message the desktop sends, and lets the test send messages, pings and close frames to
// the desktop, or drop the connection.
//
// Only the interface is here: the Beast server behind it is compiled once, in fake_relay.cpp,
// instead of in every test file that starts a relay.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../fakes/test_authority.h"

namespace kelbo::tunnel_test {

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

// One WebSocket connection the relay accepted. Valid while its relay lives.
class RelayPeer {
  public:
    struct State; // the connection itself, known to fake_relay.cpp only
    explicit RelayPeer(std::shared_ptr<State> state);
    ~RelayPeer();
    RelayPeer(const RelayPeer&) = delete;
    RelayPeer& operator=(const RelayPeer&) = delete;

    void send_text(std::string text);
    void send_binary(std::string bytes);
    void ping();
    void close();
    // Bytes that arrived from the desktop and wait unread in the relay's socket.
    std::size_t unread_bytes();
    // While paused the relay reads nothing (and answers no ping).
    void pause_reading();
    void resume_reading();
    // Ends the TCP connection without a close frame.
    void drop();

    bool wait_messages(std::size_t n);
    bool wait_closed();
    // Messages, pings and closes the relay has finished writing.
    bool wait_sent(std::size_t n);
    std::size_t sent() const;
    bool wait_pongs(std::size_t n);
    bool wait_messages_for(std::size_t n, std::chrono::milliseconds limit);
    std::vector<RelayMessage> messages_since(std::size_t from) const;
    std::vector<RelayMessage> messages() const;
    bool closed() const;
    std::string target() const;
    // Names of the handshake request's headers, lower case, in order.
    std::vector<std::string> header_names() const;

  private:
    std::shared_ptr<State> state_;
};

class FakeRelay {
  public:
    FakeRelay(const fakes::TestAuthority& authority, RelayMode mode = RelayMode::serve,
              std::string address = "127.0.0.1", RelayTuning tuning = {});
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    std::string base() const;

    // TCP connections accepted.
    bool wait_attempts(std::size_t n);
    std::size_t attempts() const;
    // Connections whose TLS handshake succeeded.
    std::size_t secured() const;
    // WebSocket connections opened.
    bool wait_peers(std::size_t n);
    std::size_t peer_count() const;
    std::shared_ptr<RelayPeer> peer(std::size_t i) const;

  private:
    class Server;
    std::unique_ptr<Server> server_;
};

} // namespace kelbo::tunnel_test
