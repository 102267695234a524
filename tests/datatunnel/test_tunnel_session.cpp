#include <gtest/gtest.h>

#include <future>
#include <set>

#include <nlohmann/json.hpp>

#include "../support/fake_relay.h"
#include "datatunnel/data_tunnel.h"
#include "local_service.h"
#include "tunnel_test_env.h"

namespace kelbo::datatunnel {
namespace {

using nlohmann::json;
using tunnel_test::FakeRelay;
using tunnel_test::frame_of;
using tunnel_test::http_answer;
using tunnel_test::kWaitLimit;
using tunnel_test::LocalService;
using tunnel_test::port_of;
using tunnel_test::RelayMessage;
using tunnel_test::RelayMode;
using tunnel_test::RelayPeer;

constexpr const char* kTicketInvalid = "中继凭证无效，请刷新配对码";

// Waits up to 30 s for `done`, polling.
template <class Pred> bool eventually(Pred done) {
    auto until = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TunnelSettings settings_for(const FakeRelay& relay) {
    TunnelSettings s;
    s.relay_base = relay.base();
    return s;
}

PortSource no_port() {
    return [] { return std::optional<ServiceAddress>(); };
}

std::string dreq(std::uint32_t id, const std::string& path) {
    return json{{"type", "dreq"}, {"id", id}, {"method", "GET"}, {"path", path}}.dump();
}

// Sends a "dreq" on `peer` and waits for its "dres" and frame (messages `from` and `from`+1).
void expect_answered(RelayPeer& peer, std::size_t from, std::uint32_t id, const std::string& body) {
    ASSERT_TRUE(peer.wait_messages(from + 2));
    auto got = peer.messages();
    ASSERT_FALSE(got[from].binary);
    json dres = json::parse(got[from].data);
    EXPECT_EQ(dres["id"], id);
    EXPECT_EQ(dres["size"], body.size());
    ASSERT_TRUE(got[from + 1].binary);
    EXPECT_EQ(got[from + 1].data, frame_of(id, body));
}

class TunnelSession : public ::testing::Test {
  protected:
    LocalService service_{[](const std::string& request) -> std::optional<std::string> {
        auto line = request.substr(0, request.find("\r\n"));
        return http_answer("200 OK", "served " + line,
                           "Content-Type: text/plain; charset=utf-8\r\n");
    }};
};

TEST_F(TunnelSession, PhoneRequestReachesTheServiceAndTheAnswerComesBack) {
    FakeRelay relay(tunnel_test::trusted_authority());
    DataTunnel tunnel(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(tunnel, port_of(service_), "  abc \t"));
    ASSERT_TRUE(relay.wait_peers(1));
    auto peer = relay.peer(0);
    EXPECT_EQ(peer->target(), "/relay/data-host?ticket=abc");
    // Only what the opening handshake needs.
    EXPECT_EQ(peer->header_names(),
              (std::vector<std::string>{"host", "upgrade", "connection", "sec-websocket-key",
                                        "sec-websocket-version"}));
    EXPECT_TRUE(peer->messages().empty()); // no greeting

    peer->send_text(dreq(7, "/v1/projects/p1/file?path=canvases/c1.json"));
    ASSERT_TRUE(peer->wait_messages(2));
    auto got = peer->messages();
    const std::string body = "served GET /v1/projects/p1/file?path=canvases/c1.json HTTP/1.1";
    EXPECT_EQ(got[0].data, R"({"headers":{"content-type":"text/plain; charset=utf-8"},"id":7,)"
                           R"("size":)" +
                               std::to_string(body.size()) + R"(,"status":200,"type":"dres"})");
    EXPECT_EQ(got[1].data, frame_of(7, body));
    ASSERT_EQ(service_.requests().size(), 1u);
    EXPECT_EQ(service_.requests()[0],
              "GET /v1/projects/p1/file?path=canvases/c1.json HTTP/1.1\r\nHost: 127.0.0.1\r\n"
              "Connection: close\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(TunnelSession, ManyRequestsAreAnsweredEachWithItsOwnId) {
    FakeRelay relay(tunnel_test::trusted_authority());
    DataTunnel tunnel(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(tunnel, port_of(service_), "abc"));
    ASSERT_TRUE(relay.wait_peers(1));
    auto peer = relay.peer(0);
    for (std::uint32_t id = 1; id <= 20; ++id)
        peer->send_text(dreq(id, "/r" + std::to_string(id)));
    ASSERT_TRUE(peer->wait_messages(40));
    // Answers may interleave; each frame is paired with its "dres" by the id.
    std::map<std::uint32_t, std::size_t> sizes;
    std::map<std::uint32_t, std::string> bodies;
    for (auto& m : peer->messages()) {
        if (!m.binary) {
            json dres = json::parse(m.data);
            sizes[dres["id"].get<std::uint32_t>()] = dres["size"].get<std::size_t>();
            continue;
        }
        std::uint32_t id = 0;
        for (int i = 3; i >= 0; --i)
            id = (id << 8) | static_cast<unsigned char>(m.data[i]);
        bodies[id] = m.data.substr(4);
    }
    ASSERT_EQ(sizes.size(), 20u);
    for (std::uint32_t id = 1; id <= 20; ++id) {
        EXPECT_EQ(bodies[id], "served GET /r" + std::to_string(id) + " HTTP/1.1");
        EXPECT_EQ(sizes[id], bodies[id].size());
    }
}

TEST_F(TunnelSession, StoppedDataServiceIsAnsweredWithAnError) {
    FakeRelay relay(tunnel_test::trusted_authority());
    DataTunnel tunnel(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(tunnel, no_port(), "abc"));
    ASSERT_TRUE(relay.wait_peers(1));
    auto peer = relay.peer(0);
    peer->send_text(R"({"type":"dreq","id":3})");
    const std::string body = R"({"error":"数据服务未启动"})";
    ASSERT_TRUE(peer->wait_messages(2));
    auto got = peer->messages();
    EXPECT_EQ(got[0].data, R"({"headers":{"content-type":"application/json; charset=utf-8"},)"
                           R"("id":3,"size":)" +
                               std::to_string(body.size()) + R"(,"status":503,"type":"dres"})");
    EXPECT_EQ(got[1].data, frame_of(3, body));
}

TEST_F(TunnelSession, MessagesThatAreNotDreqGetNoAnswerAndKeepTheConnection) {
    FakeRelay relay(tunnel_test::trusted_authority());
    DataTunnel tunnel(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(tunnel, port_of(service_), "abc"));
    ASSERT_TRUE(relay.wait_peers(1));
    auto peer = relay.peer(0);
    for (const char* text : {R"({"type":"dres","id":1})", R"([{"type":"dreq"}])", R"("dreq")",
                             R"({"type":"DREQ","id":2})", R"({"type":["dreq"]})", R"({"id":3})",
                             "not json {", R"({"type":"dreq")"})
        peer->send_text(text);
    peer->send_binary(R"({"type":"dreq","id":4})");
    peer->send_text(R"({"type":"dreq"})");
    expect_answered(*peer, 0, 0, "served GET / HTTP/1.1");
    EXPECT_EQ(service_.requests().size(), 1u);
    EXPECT_EQ(peer->messages().size(), 2u);
    EXPECT_FALSE(peer->closed());
    EXPECT_EQ(relay.peer_count(), 1u);
}

TEST_F(TunnelSession, RelayPingsAreAnswered) {
    FakeRelay relay(tunnel_test::trusted_authority());
    DataTunnel tunnel(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(tunnel, port_of(service_), "abc"));
    ASSERT_TRUE(relay.wait_peers(1));
    auto peer = relay.peer(0);
    peer->ping();
    peer->ping();
    EXPECT_TRUE(peer->wait_pongs(2));
}

// ---- hostile and vanished relays -------------------------------------------------------------

TEST_F(TunnelSession, DeeplyNestedMessagesAreIgnoredAndTheConnectionStays) {
    FakeRelay relay(tunnel_test::trusted_authority());
    DataTunnel tunnel(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(tunnel, port_of(service_), "abc"));
    ASSERT_TRUE(relay.wait_peers(1));
    auto peer = relay.peer(0);
    const std::string deep = std::string(150'000, '[') + std::string(150'000, ']');
    peer->send_text(R"({"type":"dreq","id":1,"path":"/deep","headers":{"x":)" + deep + "}}");
    peer->send_text(R"({"type":"dreq","id":2,"path":"/limit","headers":{"x":)" +
                    std::string(62, '[') + std::string(62, ']') + "}}"); // 64 levels in all
    peer->send_text(R"({"type":"dreq","id":3,"path":"/over","headers":{"x":)" +
                    std::string(63, '[') + std::string(63, ']') + "}}");
    peer->send_text(dreq(4, "/after"));
    ASSERT_TRUE(peer->wait_messages(4));
    ASSERT_TRUE(service_.wait_requests(2));
    // The last one answered was read after the others: had they been served, they would be too.
    std::set<std::uint32_t> answered;
    ASSERT_TRUE(eventually([&] {
        answered.clear();
        for (auto& m : peer->messages())
            if (!m.binary)
                answered.insert(json::parse(m.data)["id"].get<std::uint32_t>());
        return answered.count(2) == 1 && answered.count(4) == 1;
    }));
    EXPECT_EQ(answered, (std::set<std::uint32_t>{2, 4}));
    EXPECT_EQ(service_.requests().size(), 2u);
    EXPECT_FALSE(peer->closed());
    EXPECT_EQ(relay.peer_count(), 1u);
}

TEST(TunnelVanishedRelay, ARelayThatStopsReadingIsNoticedAndOpenedAgain) {
    FakeRelay relay(tunnel_test::trusted_authority(), RelayMode::mute);
    TunnelSettings s = settings_for(relay);
    s.idle_limit = std::chrono::milliseconds(600);
    s.reconnect_wait = std::chrono::milliseconds(100);
    DataTunnel tunnel(s);
    ASSERT_TRUE(data_tunnel_start(tunnel, no_port(), "abc"));
    // Our pings go unanswered: the relay is taken for gone and a new connection is opened.
    ASSERT_TRUE(relay.wait_peers(2));
    data_tunnel_stop(tunnel);
    EXPECT_TRUE(eventually([&] { return tunnel.sessions_running() == 0; }));
}

TEST(TunnelVanishedRelay, AnAnswerTheRelayTakesNothingOfEndsTheConnection) {
    // Answers far larger than every buffer on the way, to a relay that asks and never reads.
    LocalService service([](const std::string&) -> std::optional<std::string> {
        return http_answer("200 OK", std::string(4 << 20, 'b'));
    });
    FakeRelay relay(tunnel_test::trusted_authority(), RelayMode::mute);
    TunnelSettings s = settings_for(relay);
    s.idle_limit = std::chrono::seconds(60); // the relay keeps talking; only the send tells
    s.send_stall_limit = std::chrono::milliseconds(500);
    s.reconnect_wait = std::chrono::milliseconds(100);
    DataTunnel tunnel(s);
    ASSERT_TRUE(data_tunnel_start(tunnel, port_of(service), "abc"));
    ASSERT_TRUE(relay.wait_peers(1));
    for (std::uint32_t id = 1; id <= 4; ++id)
        relay.peer(0)->send_text(dreq(id, "/big"));
    ASSERT_TRUE(relay.wait_peers(2));
    data_tunnel_stop(tunnel);
    EXPECT_TRUE(eventually([&] { return tunnel.sessions_running() == 0; }));
}

// ---- tickets -------------------------------------------------------------------------------

TEST(TunnelTicket, EmptyOrTooLongTicketsAreRefusedAndStartNothing) {
    DataTunnel tunnel;
    for (std::string ticket : {std::string(), std::string("  \t\n "), std::string("\xE3\x80\x80"),
                               std::string(513, 'a'), std::string(" ").append(513, 'b').append(" ")}) {
        auto started = data_tunnel_start(tunnel, no_port(), ticket);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), kTicketInvalid);
    }
    EXPECT_EQ(tunnel.sessions_running(), 0u);
    data_tunnel_stop(tunnel); // nothing runs: still fine
    EXPECT_EQ(tunnel.sessions_running(), 0u);
}

TEST(TunnelTicket, TicketOfExactly512BytesIsAcceptedAndEncoded) {
    FakeRelay relay(tunnel_test::trusted_authority());
    DataTunnel tunnel(settings_for(relay));
    // 256 two-byte characters after trimming: 512 bytes.
    std::string ticket;
    for (int i = 0; i < 256; ++i)
        ticket += "\xC3\xBC";
    ASSERT_TRUE(data_tunnel_start(tunnel, no_port(), "\xE3\x80\x80" + ticket + " "));
    ASSERT_TRUE(relay.wait_peers(1));
    std::string encoded;
    for (int i = 0; i < 256; ++i)
        encoded += "%C3%BC";
    EXPECT_EQ(relay.peer(0)->target(), "/relay/data-host?ticket=" + encoded);
}

TEST(TunnelTicket, SecondStartKeepsTheRunningSessionUntilAStop) {
    FakeRelay relay(tunnel_test::trusted_authority());
    DataTunnel tunnel(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(tunnel, no_port(), "first"));
    ASSERT_TRUE(relay.wait_peers(1));
    ASSERT_TRUE(data_tunnel_start(tunnel, no_port(), "second"));
    EXPECT_EQ(tunnel.sessions_running(), 1u);

    data_tunnel_stop(tunnel);
    ASSERT_TRUE(data_tunnel_start(tunnel, no_port(), "second"));
    ASSERT_TRUE(relay.wait_peers(2));
    EXPECT_EQ(relay.peer(0)->target(), "/relay/data-host?ticket=first");
    EXPECT_EQ(relay.peer(1)->target(), "/relay/data-host?ticket=second");
    EXPECT_TRUE(relay.peer(0)->wait_closed()); // the stopped session let its connection go
    EXPECT_TRUE(eventually([&] { return tunnel.sessions_running() == 1; }));
}

// ---- losing the relay ----------------------------------------------------------------------

enum class Loss { drop, close_frame };

class TunnelReconnect : public TunnelSession, public ::testing::WithParamInterface<Loss> {};

TEST_P(TunnelReconnect, ConnectsAgainAfterTheRelayLetsGo) {
    FakeRelay relay(tunnel_test::trusted_authority());
    DataTunnel tunnel(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(tunnel, port_of(service_), "abc"));
    ASSERT_TRUE(relay.wait_peers(1));
    if (GetParam() == Loss::drop)
        relay.peer(0)->drop();
    else
        relay.peer(0)->close();
    ASSERT_TRUE(relay.wait_peers(2));
    auto peer = relay.peer(1);
    EXPECT_EQ(peer->target(), "/relay/data-host?ticket=abc");
    peer->send_text(dreq(5, "/again"));
    expect_answered(*peer, 0, 5, "served GET /again HTTP/1.1");
}

INSTANTIATE_TEST_SUITE_P(Losses, TunnelReconnect, ::testing::Values(Loss::drop, Loss::close_frame),
                         [](const auto& info) {
                             return info.param == Loss::drop ? "Dropped" : "CloseFrame";
                         });

TEST(TunnelRelayFailures, RefusedUpgradeIsRetried) {
    FakeRelay relay(tunnel_test::trusted_authority(), RelayMode::refuse);
    DataTunnel tunnel(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(tunnel, no_port(), "abc"));
    EXPECT_TRUE(relay.wait_attempts(2));
    EXPECT_EQ(relay.peer_count(), 0u);
}

TEST(TunnelRelayFailures, UntrustedCertificateNeverGetsTheTicket) {
    FakeRelay relay(tunnel_test::untrusted_authority());
    DataTunnel tunnel(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(tunnel, no_port(), "abc"));
    EXPECT_TRUE(relay.wait_attempts(2)); // refused, then tried again
    EXPECT_EQ(relay.secured(), 0u);
    EXPECT_EQ(relay.peer_count(), 0u);
}

TEST(TunnelRelayFailures, CertificateForAnotherNameIsRefused) {
    // The certificate names 127.0.0.1 and localhost; this relay answers on 127.0.0.2.
    FakeRelay relay(tunnel_test::trusted_authority(), RelayMode::serve, "127.0.0.2");
    DataTunnel tunnel(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(tunnel, no_port(), "abc"));
    EXPECT_TRUE(relay.wait_attempts(2));
    EXPECT_EQ(relay.secured(), 0u);
    EXPECT_EQ(relay.peer_count(), 0u);
}

TEST(TunnelRelayFailures, SilentRelayRunsIntoTheConnectLimitAndIsRetried) {
    FakeRelay relay(tunnel_test::trusted_authority(), RelayMode::silent);
    TunnelSettings s = settings_for(relay);
    s.connect_limit = std::chrono::milliseconds(200);
    s.reconnect_wait = std::chrono::milliseconds(100);
    DataTunnel tunnel(s);
    ASSERT_TRUE(data_tunnel_start(tunnel, no_port(), "abc"));
    EXPECT_TRUE(relay.wait_attempts(3));
}

// ---- stopping ------------------------------------------------------------------------------

TEST(TunnelStop, StopEndsTheReconnectWait) {
    FakeRelay relay(tunnel_test::trusted_authority(), RelayMode::refuse);
    TunnelSettings s = settings_for(relay);
    s.reconnect_wait = std::chrono::hours(1); // only a stop can end this wait
    DataTunnel tunnel(s);
    ASSERT_TRUE(data_tunnel_start(tunnel, no_port(), "abc"));
    ASSERT_TRUE(relay.wait_attempts(1));
    data_tunnel_stop(tunnel);
    EXPECT_TRUE(eventually([&] { return tunnel.sessions_running() == 0; }));
    EXPECT_EQ(relay.attempts(), 1u);
}

TEST(TunnelStop, StopEndsTheMessageLoopAndReleasesTheConnection) {
    FakeRelay relay(tunnel_test::trusted_authority());
    DataTunnel tunnel(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(tunnel, no_port(), "abc"));
    ASSERT_TRUE(relay.wait_peers(1));
    data_tunnel_stop(tunnel);
    EXPECT_TRUE(eventually([&] { return tunnel.sessions_running() == 0; }));
    EXPECT_TRUE(relay.peer(0)->wait_closed());
    EXPECT_TRUE(relay.peer(0)->messages().empty()); // no close frame or anything else sent
}

TEST(TunnelStop, StopDuringAConnectionAttemptEndsWhenTheAttemptEnds) {
    FakeRelay relay(tunnel_test::trusted_authority(), RelayMode::silent);
    TunnelSettings s = settings_for(relay);
    s.connect_limit = std::chrono::milliseconds(500);
    s.reconnect_wait = std::chrono::hours(1);
    DataTunnel tunnel(s);
    ASSERT_TRUE(data_tunnel_start(tunnel, no_port(), "abc"));
    ASSERT_TRUE(relay.wait_attempts(1));
    data_tunnel_stop(tunnel);
    EXPECT_TRUE(eventually([&] { return tunnel.sessions_running() == 0; }));
}

TEST(TunnelStop, AnswersInFlightStillGoOutAfterAStop) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LocalService service([released](const std::string&) -> std::optional<std::string> {
        released.wait();
        return http_answer("200 OK", "late");
    });
    FakeRelay relay(tunnel_test::trusted_authority());
    DataTunnel tunnel(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(tunnel, port_of(service), "abc"));
    ASSERT_TRUE(relay.wait_peers(1));
    auto peer = relay.peer(0);
    peer->send_text(dreq(11, "/slow"));
    ASSERT_TRUE(service.wait_requests(1));

    data_tunnel_stop(tunnel);
    ASSERT_TRUE(eventually([&] { return tunnel.sessions_running() == 0; }));
    EXPECT_FALSE(peer->closed());
    release.set_value();
    expect_answered(*peer, 0, 11, "late");
    EXPECT_TRUE(peer->wait_closed()); // once the last answer is out
    EXPECT_EQ(relay.peer_count(), 1u);
}

TEST(TunnelStop, ReconnectWaitsForTheAnswerStillInFlight) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LocalService service([released](const std::string&) -> std::optional<std::string> {
        released.wait();
        return http_answer("200 OK", "late");
    });
    FakeRelay relay(tunnel_test::trusted_authority());
    TunnelSettings s = settings_for(relay);
    s.reconnect_wait = std::chrono::milliseconds(100);
    DataTunnel tunnel(s);
    ASSERT_TRUE(data_tunnel_start(tunnel, port_of(service), "abc"));
    ASSERT_TRUE(relay.wait_peers(1));
    relay.peer(0)->send_text(dreq(1, "/slow"));
    ASSERT_TRUE(service.wait_requests(1));
    relay.peer(0)->drop();
    ASSERT_TRUE(relay.peer(0)->wait_closed());
    // The session drains the lost connection's pump, which waits for the request task.
    EXPECT_EQ(relay.attempts(), 1u);
    release.set_value();
    EXPECT_TRUE(relay.wait_peers(2));
    EXPECT_TRUE(relay.peer(1)->messages().empty()); // the lost answer is not replayed
}

TEST(TunnelLifetime, DestroyingTheHandleEndsEverything) {
    FakeRelay relay(tunnel_test::trusted_authority());
    auto tunnel = std::make_unique<DataTunnel>(settings_for(relay));
    ASSERT_TRUE(data_tunnel_start(*tunnel, no_port(), "abc"));
    ASSERT_TRUE(relay.wait_peers(1));
    tunnel.reset();
    EXPECT_TRUE(relay.peer(0)->wait_closed());
}

} // namespace
} // namespace kelbo::datatunnel
