#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/fake_relay.h"
#include "remote/remote_handle.h"
#include "session_fakes.h"

using namespace kelbo;
using namespace kelbo::remote;
using kelbo::remote_test::FakeCapture;
using kelbo::remote_test::HelperFolder;
using kelbo::remote_test::RecordingInput;
using kelbo::remote_test::wait_until;
using kelbo::tunnel_test::FakeRelay;
using kelbo::tunnel_test::RelayMessage;
using kelbo::tunnel_test::RelayMode;
using kelbo::tunnel_test::RelayPeer;
using Calls = std::vector<std::string>;

namespace {

constexpr unsigned long kWindow = 0x3c00011;
const std::string kDevice = "device-0001";

std::filesystem::path authority_dir;
std::optional<fakes::TestAuthority> trusted;
std::optional<fakes::TestAuthority> untrusted;

// The whole program trusts one test authority through SSL_CERT_FILE, set before any test runs
// so that no thread reads the environment while it changes.
class RelayEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelbo-relay-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        authority_dir = pattern;
        trusted = fakes::make_test_authority(authority_dir, "relay");
        untrusted = fakes::make_test_authority(authority_dir, "stranger");
        ::setenv("SSL_CERT_FILE", trusted->ca_file.c_str(), 1);
        ::unsetenv("SSL_CERT_DIR");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(authority_dir, ec);
    }
};

[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new RelayEnvironment);

struct Event {
    std::string name;
    nlohmann::json payload;
    bool operator==(const Event&) const = default;
};

bool is_text(const RelayMessage& m, const std::string& part) {
    return !m.binary && m.data.find(part) != std::string::npos;
}

std::size_t count_if(const std::vector<RelayMessage>& messages,
                     const std::function<bool(const RelayMessage&)>& pred) {
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), pred));
}

class RelaySession : public ::testing::Test {
  protected:
    explicit RelaySession(RelayMode mode = RelayMode::serve,
                          std::chrono::milliseconds reconnect_wait = std::chrono::milliseconds(200),
                          kelbo::tunnel_test::RelayTuning tuning = {},
                          std::chrono::milliseconds backlog_limit = RemoteSettings{}.backlog_limit)
        : relay(*trusted, mode, "127.0.0.1", tuning),
          handle(settings(reconnect_wait, backlog_limit), capture, input) {}
    ~RelaySession() override { capture.release_starts(); }

    RemoteSettings
    settings(std::chrono::milliseconds reconnect_wait,
             std::chrono::milliseconds backlog_limit = RemoteSettings{}.backlog_limit) {
        RemoteSettings s;
        s.relay_base = relay.base();
        s.reconnect_wait = reconnect_wait;
        s.backlog_limit = backlog_limit;
        return s;
    }

    void start(const std::string& ticket = "pair-1") {
        auto sink = [this](const std::string& name, const nlohmann::json& payload) {
            std::lock_guard lock(events_mutex);
            events.push_back({name, payload});
        };
        ASSERT_TRUE(remote_start(handle, sink, ticket, kDevice, kWindow).has_value());
    }

    // Connected and announced on the n-th relay connection (counting from 0).
    std::shared_ptr<RelayPeer> connected_peer(std::size_t n = 0) {
        EXPECT_TRUE(relay.wait_peers(n + 1));
        auto peer = relay.peer(n);
        EXPECT_TRUE(peer->wait_messages(1));
        EXPECT_TRUE(wait_until([&] { return remote_status(handle).connected; }));
        return peer;
    }

    // Sends a ping after the commands and waits for its answer: by then the commands were
    // handled, since the session serves them strictly in order.
    void sync(RelayPeer& peer) {
        std::string mark = "sync-" + std::to_string(++syncs);
        peer.send_text(R"({"type":"ping","t":")" + mark + R"("})");
        ASSERT_TRUE(wait_until([&] {
            return count_if(peer.messages(), [&](auto& m) { return is_text(m, mark); }) == 1;
        }));
    }

    std::vector<Event> taken_events() {
        std::lock_guard lock(events_mutex);
        return std::exchange(events, {});
    }

    HelperFolder helpers;
    FakeCapture capture;
    RecordingInput input;
    FakeRelay relay;
    RemoteHandle handle;
    std::mutex events_mutex;
    std::vector<Event> events;
    int syncs = 0;
};

TEST(RelayUrl, TicketIsPercentEncodedIntoTheHostEntry) {
    EXPECT_EQ(host_endpoint_url("wss://relay.example", "a b+c/é~-._"),
              "wss://relay.example/relay/host?ticket=a%20b%2Bc%2F%C3%A9~-._");
}

TEST(RelayUrl, MaskHidesEveryOccurrenceOfTheTicket) {
    struct Case {
        std::string text, ticket, expected;
    };
    const Case cases[] = {
        {"failed for abc and abc", "abc", "failed for *** and ***"},
        {"nothing here", "abc", "nothing here"},
        {"kept as it is", "", "kept as it is"},
        {"aaaa", "aa", "******"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mask_text(c.text, c.ticket), c.expected);
}

TEST(RelayUrl, QualityPresets) {
    struct Case {
        std::string level;
        std::uint32_t width, bitrate;
    };
    const Case cases[] = {
        {"hd", 1792, 1800}, {"smooth", 896, 300}, {"auto", 1280, 800}, {"HD", 1280, 800}};
    for (const auto& c : cases) {
        auto q = quality_preset(c.level);
        EXPECT_EQ(q.width, c.width) << c.level;
        EXPECT_EQ(q.bitrate_kbps, c.bitrate) << c.level;
    }
}

TEST_F(RelaySession, AnnouncesThePictureAndStreamsAccessUnits) {
    capture.first_picture = {{64, 48}};
    start(" pair code+1 ");
    auto peer = connected_peer();
    EXPECT_EQ(peer->target(), "/relay/host?ticket=pair%20code%2B1");
    for (const auto& name : peer->header_names())
        EXPECT_NE(name, "user-agent");
    auto first = peer->messages().front();
    EXPECT_FALSE(first.binary);
    EXPECT_EQ(first.data, R"({"type":"init","codec":"pending","fps":10,"w":64,"h":48})");
    EXPECT_EQ(remote_status(handle), (RemoteStatus{true, true, "h264", std::nullopt}));

    // The encoder's configuration, then pictures, the first a key frame.
    ASSERT_TRUE(wait_until([&] {
        auto messages = peer->messages();
        return count_if(messages, [](auto& m) { return m.binary; }) >= 2;
    }));
    auto messages = peer->messages();
    auto config =
        std::find_if(messages.begin(), messages.end(), [](auto& m) { return is_text(m, "avc1."); });
    auto picture = std::find_if(messages.begin(), messages.end(), [](auto& m) { return m.binary; });
    ASSERT_NE(config, messages.end());
    EXPECT_LT(config - messages.begin(), picture - messages.begin());
    EXPECT_TRUE(std::regex_match(
        config->data, std::regex(R"(\{"type":"init","codec":"avc1\.[0-9a-f]{6}","description":")"
                                 R"([A-Za-z0-9+/=]+","fps":10,"w":64,"h":48\})")))
        << config->data;
    EXPECT_EQ(picture->data.front(), '\x01');
    EXPECT_EQ(helpers.runs("libx264").size(), 1u);
}

TEST_F(RelaySession, PhoneInputReachesTheDesktop) {
    start();
    auto peer = connected_peer();
    struct Case {
        std::string commands; // one per line
        Calls expected;
    };
    const Case cases[] = {
        {R"({"type":"move","nx":0,"ny":0})", {"cursor 100 50"}},
        {R"({"type":"move","nx":"0.5","ny":0.5})", {}},
        {R"({"type":"down","nx":1})", {}},
        {R"({"type":"down","nx":1,"ny":1})", {"cursor 299 149", "left down"}},
        {R"({"type":"down","nx":1,"ny":1})", {"cursor 299 149"}},
        {R"({"type":"up"})", {"left up"}},
        {R"({"type":"up"})", {}},
        {R"({"type":"click"})", {"left down", "left up"}},
        {R"({"type":"rclick","nx":0.5,"ny":0.5})", {"cursor 200 100", "right down", "right up"}},
        {"{\"type\":\"scroll\",\"dy\":0.5}\n{\"type\":\"scroll\",\"dy\":0.5}", {"wheel 120"}},
        {R"({"type":"scroll","nx":0,"ny":0,"dx":-1})", {"cursor 100 50", "hwheel -120"}},
        {R"({"type":"cursor","dx":0.4,"dy":-0.6})", {"move 0 -1"}},
        {R"({"type":"cursor"})", {}},
        {R"({"type":"key","key":"Enter"})", {}},
        {R"({"type":"key","key":"enter"})", {"key 13 down", "key 13 up"}},
        {R"({"type":"text","text":""})", {}},
        {R"({"type":"text","text":"a"})", {"char 97 down", "char 97 up"}},
        {R"({"type":"focus"})", {kelbo::format_text("focus {}", kWindow)}},
        {R"({"type":"down","nx":0,"ny":0,"btn":"mid"})",
         {"cursor 100 50", "key 32 down", "left down"}},
        {R"({"type":"up","btn":"mid"})", {"left up", "key 32 up"}},
        {"not json\n[1,2]\n{\"type\":5}\n{\"type\":\"Move\",\"nx\":0,\"ny\":0}", {}},
    };
    for (const auto& c : cases) {
        input.clear();
        std::istringstream lines(c.commands);
        for (std::string line; std::getline(lines, line);)
            peer->send_text(line);
        sync(*peer);
        EXPECT_EQ(input.calls(), c.expected) << c.commands;
    }
}

TEST_F(RelaySession, PageRequestsAndPings) {
    start();
    auto peer = connected_peer();
    for (const char* command :
         {R"({"type":"tool","mode":"Pan"})", R"({"type":"tool","mode":"pan"})",
          R"({"type":"tool"})", R"({"type":"cloud"})", R"({"type":"openassets"})",
          R"({"type":"ping","t":42})", R"({"type":"ping","t":{"b":1,"a":[2.5]}})",
          R"({"type":"ping"})"})
        peer->send_text(command);
    sync(*peer);
    EXPECT_EQ(taken_events(), (std::vector<Event>{{"remote-set-tool", "select"},
                                                  {"remote-set-tool", "pan"},
                                                  {"remote-set-tool", "select"},
                                                  {"remote-open-cloud", nullptr},
                                                  {"remote-open-assets", nullptr}}));
    std::vector<std::string> pongs;
    for (auto& m : peer->messages())
        if (is_text(m, "pong") && !is_text(m, "sync-"))
            pongs.push_back(m.data);
    EXPECT_EQ(pongs, (std::vector<std::string>{R"({"t":42,"type":"pong"})",
                                               R"({"t":{"b":1,"a":[2.5]},"type":"pong"})",
                                               R"({"t":null,"type":"pong"})"}));
    // WebSocket pings are answered with pongs.
    peer->ping();
    EXPECT_TRUE(peer->wait_pongs(1));
}

TEST_F(RelaySession, JpegModeSendsPicturesAndH264StartsWithTheNewQuality) {
    capture.first_picture = {{64, 48}};
    start();
    auto peer = connected_peer();
    ASSERT_TRUE(wait_until([&] {
        return count_if(peer->messages(), [](auto& m) { return is_text(m, "avc1."); }) == 1;
    }));
    peer->send_text(R"({"type":"mode","mode":"jpeg"})");
    peer->send_text(R"({"type":"mode","mode":"jpeg"})");
    peer->send_text(R"({"type":"quality","level":"hd"})"); // no process in JPEG mode
    sync(*peer);
    EXPECT_EQ(remote_status(handle).mode, "jpeg");
    auto is_jpeg = [](const RelayMessage& m) {
        return m.binary && m.data.size() > 3 && m.data.compare(0, 3, "\x02\xFF\xD8") == 0;
    };
    ASSERT_TRUE(wait_until([&] { return count_if(peer->messages(), is_jpeg) >= 2; }));

    peer->send_text(R"({"type":"mode","mode":"gif"})");
    peer->send_text(R"({"type":"mode","mode":"h264"})");
    sync(*peer);
    EXPECT_EQ(remote_status(handle).mode, "h264");
    // The helper writes down its run itself, a moment after it was started.
    ASSERT_TRUE(wait_until([&] { return helpers.runs("libx264").size() >= 2; }));
    auto encoders = helpers.runs("libx264");
    ASSERT_EQ(encoders.size(), 2u);
    EXPECT_NE(encoders[1].find("-b:v 1800k"), std::string::npos) << encoders[1];
    EXPECT_NE(encoders[1].find("scale=1792:"), std::string::npos) << encoders[1];
    ASSERT_TRUE(wait_until([&] {
        return count_if(peer->messages(), [](auto& m) { return is_text(m, "avc1."); }) == 2;
    }));
}

TEST_F(RelaySession, KeyFrameAndQualityRequestsRestartTheEncoderSparingly) {
    capture.first_picture = {{64, 48}};
    start();
    auto peer = connected_peer();
    // Each encoder writes down its run before the next request can replace it.
    auto runs_reach = [&](std::size_t n) {
        return wait_until([&] { return helpers.runs("libx264").size() >= n; });
    };
    ASSERT_TRUE(runs_reach(1));
    // The first key-frame request of a connection is let through, the next one is too soon.
    peer->send_text(R"({"type":"need-key"})");
    peer->send_text(R"({"type":"need-key"})");
    sync(*peer);
    ASSERT_TRUE(runs_reach(2));
    peer->send_text(R"({"type":"quality","level":"smooth"})");
    peer->send_text(R"({"type":"quality","level":"smooth"})");
    peer->send_text(R"({"type":"quality","level":3})");
    sync(*peer);
    ASSERT_TRUE(runs_reach(3));
    peer->send_text(R"({"type":"quality","level":"auto"})");
    sync(*peer);
    ASSERT_TRUE(runs_reach(4));
    auto encoders = helpers.runs("libx264");
    ASSERT_EQ(encoders.size(), 4u);
    EXPECT_NE(encoders[1].find("-b:v 800k"), std::string::npos) << encoders[1];
    EXPECT_NE(encoders[2].find("-b:v 300k"), std::string::npos) << encoders[2];
    EXPECT_NE(encoders[3].find("-b:v 800k"), std::string::npos) << encoders[3];
}

TEST_F(RelaySession, ALostConnectionReleasesInputAndIsOpenedAgain) {
    start();
    auto first = connected_peer(0);
    first->send_text(R"({"type":"down","nx":0,"ny":0})");
    sync(*first);
    input.clear();
    first->close(); // a close frame
    auto second = connected_peer(1);
    EXPECT_EQ(input.calls(), Calls{"left up"});
    EXPECT_EQ(second->messages().front().data,
              R"({"type":"init","codec":"pending","fps":10,"w":1280,"h":720})");

    second->send_text(R"({"type":"down","nx":0,"ny":0,"btn":"mid"})");
    sync(*second);
    input.clear();
    second->drop(); // the end of the stream, without a close frame
    auto third = connected_peer(2);
    EXPECT_EQ(input.calls(), (Calls{"left up", "key 32 up"}));
    EXPECT_EQ(capture.starts(), 1) << "the capture lives across reconnects";
}

TEST_F(RelaySession, GoesOnWithoutCaptureWhenItCannotStart) {
    capture.refuse = true;
    start();
    auto peer = connected_peer();
    peer->send_text(R"({"type":"mode","mode":"jpeg"})");
    sync(*peer);
    EXPECT_EQ(remote_status(handle).mode, "jpeg");
    remote_stop(handle);
    ASSERT_TRUE(wait_until([&] { return handle.sessions_running() == 0; }));
    // Without any picture, JPEG mode sends nothing and no encoder was ever started.
    EXPECT_EQ(count_if(peer->messages(), [](auto& m) { return m.binary; }), 0u);
    EXPECT_TRUE(helpers.runs("libx264").empty());
    EXPECT_EQ(capture.stops(), 0);
}

class RelaySessionLongWait : public RelaySession {
  protected:
    RelaySessionLongWait() : RelaySession(RelayMode::serve, std::chrono::seconds(60)) {}
};

TEST_F(RelaySessionLongWait, StopDuringTheWaitAfterALossEndsTheSession) {
    start();
    auto peer = connected_peer();
    peer->drop();
    ASSERT_TRUE(wait_until([&] { return !remote_status(handle).connected; }));
    EXPECT_TRUE(remote_status(handle).running);
    remote_stop(handle);
    // The wait is a minute long; the session ends because it was told to.
    ASSERT_TRUE(wait_until([&] { return handle.sessions_running() == 0; }));
    EXPECT_EQ(capture.stops(), 1);
    EXPECT_EQ(relay.peer_count(), 1u);
}

TEST_F(RelaySession, StopWhileConnectedReleasesInputAndClosesTheConnection) {
    capture.first_picture = {{64, 48}};
    start();
    auto peer = connected_peer();
    peer->send_text(R"({"type":"down","nx":0,"ny":0,"btn":"mid"})");
    peer->send_text(R"({"type":"down","nx":0,"ny":0})"); // the left button is held
    sync(*peer);
    input.clear();
    remote_stop(handle);
    ASSERT_TRUE(wait_until([&] { return handle.sessions_running() == 0; }));
    ASSERT_TRUE(peer->wait_closed());
    // The stop command releases the held button itself; the session ends the middle drag.
    auto calls = input.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "key 32 up"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "left up"), 2);
    EXPECT_FALSE(handle.state().left_held.load());
    EXPECT_EQ(capture.stops(), 1);
    EXPECT_EQ(remote_status(handle), (RemoteStatus{false, false, "h264", std::nullopt}));
    EXPECT_EQ(relay.peer_count(), 1u);
}

struct FailureCase {
    const char* name;
    RelayMode mode;
    bool trusted_certificate;
    std::string expected_prefix;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class RelayFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RelayFailures, EachAttemptRecordsItsOutcomeAndTheSessionTriesAgain) {
    const FailureCase& c = GetParam();
    HelperFolder helpers;
    FakeCapture capture;
    RecordingInput input;
    FakeRelay relay(c.trusted_certificate ? *trusted : *untrusted, c.mode);
    RemoteSettings settings;
    settings.relay_base = relay.base();
    settings.connect_limit = std::chrono::milliseconds(500);
    settings.reconnect_wait = std::chrono::milliseconds(100);
    RemoteHandle handle(settings, capture, input);
    ASSERT_TRUE(remote_start(handle, {}, "secret-ticket", kDevice, kWindow).has_value());
    ASSERT_TRUE(relay.wait_attempts(2)) << "tried again after the first failure";
    ASSERT_TRUE(wait_until([&] { return remote_status(handle).last_error.has_value(); }));
    auto status = remote_status(handle);
    EXPECT_TRUE(status.running);
    EXPECT_FALSE(status.connected);
    EXPECT_TRUE(status.last_error->starts_with(c.expected_prefix)) << *status.last_error;
    EXPECT_EQ(status.last_error->find("secret-ticket"), std::string::npos);
    EXPECT_EQ(relay.peer_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Relay, RelayFailures,
    ::testing::Values(FailureCase{"refused", RelayMode::refuse, true, "中继连接失败："},
                      FailureCase{"silent", RelayMode::silent, true, "中继连接超时"},
                      FailureCase{"untrusted", RelayMode::serve, false, "中继连接失败："}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelayAddress, PlainWebSocketIsNeverUsed) {
    HelperFolder helpers;
    FakeCapture capture;
    RecordingInput input;
    RemoteSettings settings;
    settings.relay_base = "ws://127.0.0.1:9";
    RemoteHandle handle(settings, capture, input);
    ASSERT_TRUE(remote_start(handle, {}, "pair-1", kDevice, kWindow).has_value());
    ASSERT_TRUE(wait_until([&] { return remote_status(handle).last_error.has_value(); }));
    EXPECT_EQ(*remote_status(handle).last_error, "中继连接失败：relay address is not a wss:// URL");
}

// ---- hostile and vanished relays -------------------------------------------------------------

std::string nested_value(std::size_t depth) {
    return std::string(depth, '[') + "0" + std::string(depth, ']');
}

TEST_F(RelaySession, DeeplyNestedCommandsAreIgnoredAndTheSessionGoesOn) {
    start();
    auto peer = connected_peer();
    // About 300 kB, within the message limit: copying or writing it out would use up the stack.
    peer->send_text(R"({"type":"ping","t":)" + nested_value(150'000) + "}");
    peer->send_text(R"({"type":"ping","t":)" + nested_value(63) + "}"); // 64 levels in all
    peer->send_text(R"({"type":"move","nx":0,"ny":0,"x":)" + nested_value(64) + "}");
    sync(*peer);
    std::vector<std::string> pongs;
    for (auto& m : peer->messages())
        if (is_text(m, "pong") && !is_text(m, "sync-"))
            pongs.push_back(m.data);
    EXPECT_EQ(pongs, std::vector<std::string>{R"({"t":)" + nested_value(63) + R"(,"type":"pong"})"});
    EXPECT_TRUE(input.calls().empty());
    EXPECT_TRUE(remote_status(handle).connected);
}

class SilentPeerSession : public RelaySession {
  protected:
    // A small receive buffer, so that what the relay leaves unread soon holds up our sends.
    SilentPeerSession()
        : RelaySession(RelayMode::mute, std::chrono::milliseconds(200), {32 * 1024, 0}) {}
    void start_with(std::chrono::milliseconds idle, std::chrono::milliseconds stall) {
        RemoteSettings s = settings(std::chrono::milliseconds(200));
        s.idle_limit = idle;
        s.send_stall_limit = stall;
        handle_.emplace(s, capture, input);
        ASSERT_TRUE(remote_start(*handle_, {}, "pair-1", kDevice, kWindow).has_value());
    }
    std::optional<RemoteHandle> handle_;
};

TEST_F(SilentPeerSession, ARelayThatStopsReadingIsNoticedAndOpenedAgain) {
    start_with(std::chrono::milliseconds(600), std::chrono::seconds(60));
    ASSERT_TRUE(relay.wait_peers(1));
    ASSERT_TRUE(wait_until([&] { return remote_status(*handle_).connected; }));
    // Our pings go unanswered: the relay is taken for gone and a new connection is opened.
    ASSERT_TRUE(relay.wait_peers(2));
    EXPECT_TRUE(remote_status(*handle_).running);
    remote_stop(*handle_);
    EXPECT_TRUE(wait_until([&] { return handle_->sessions_running() == 0; }));
}

// Big answers the relay never reads fill every buffer on the way, so the session's send waits.
void flood_with_big_pings(RelayPeer& peer) {
    const std::string ping = R"({"type":"ping","t":")" + std::string(900'000, 'x') + R"("})";
    for (int i = 0; i < 16; ++i)
        peer.send_text(ping);
}

TEST_F(SilentPeerSession, ASendTheRelayTakesNothingOfEndsTheConnection) {
    // The relay keeps talking, so it never falls silent; only the stalled send tells.
    start_with(std::chrono::seconds(60), std::chrono::milliseconds(500));
    ASSERT_TRUE(relay.wait_peers(1));
    flood_with_big_pings(*relay.peer(0));
    ASSERT_TRUE(relay.wait_peers(2));
    ASSERT_TRUE(wait_until([&] { return remote_status(*handle_).connected; }));
    remote_stop(*handle_);
    EXPECT_TRUE(wait_until([&] { return handle_->sessions_running() == 0; }));
}

TEST_F(SilentPeerSession, StopEndsASessionWhoseSendIsStuck) {
    start_with(std::chrono::seconds(60), std::chrono::seconds(60));
    ASSERT_TRUE(relay.wait_peers(1));
    auto peer = relay.peer(0);
    flood_with_big_pings(*peer);
    // Stuck: the session no longer reads, so the relay's pings stop going out before the last.
    std::size_t sent = 0;
    auto steady_since = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] {
        std::size_t now = peer->sent();
        if (now != sent) {
            sent = now;
            steady_since = std::chrono::steady_clock::now();
        }
        return now > 0 && now < 16 &&
               std::chrono::steady_clock::now() - steady_since > std::chrono::seconds(1);
    }));
    remote_stop(*handle_);
    EXPECT_TRUE(wait_until([&] { return handle_->sessions_running() == 0; }));
    EXPECT_EQ(relay.peer_count(), 1u);
}

// Pictures of noise, ten a second, so that every coded picture is large.
class NoisyWindow {
  public:
    NoisyWindow(FakeCapture& capture, std::uint32_t width, std::uint32_t height)
        : thread_([this, &capture, width, height] {
              std::minstd_rand random(7);
              while (!done_) {
                  capture.publish_with(width, height, [&](std::vector<std::uint8_t>& pixels) {
                      for (auto& p : pixels)
                          p = static_cast<std::uint8_t>(random());
                  });
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    ~NoisyWindow() {
        done_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class SlowRelaySession : public RelaySession {
  protected:
    SlowRelaySession() : RelaySession(RelayMode::serve, std::chrono::milliseconds(200), {32768, 0}) {}
};

TEST_F(SlowRelaySession, AStalledRelayGetsFreshPicturesNotTheWholeBacklog) {
    capture.first_picture = {{320, 240}};
    start();
    NoisyWindow noise(capture, 320, 240);
    auto peer = connected_peer();
    peer->send_text(R"({"type":"quality","level":"hd"})");
    auto is_unit = [](const RelayMessage& m) { return m.binary && !m.data.empty(); };
    // A busy machine makes pictures more slowly than the session asks: a longer limit than most.
    ASSERT_TRUE(wait_until([&] { return count_if(peer->messages(), is_unit) >= 20; },
                           std::chrono::seconds(90)));

    // Six seconds of pictures pile up while the relay reads nothing.
    peer->pause_reading();
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const auto resumed = std::chrono::steady_clock::now();
    peer->resume_reading();
    ASSERT_TRUE(wait_until([&] {
        auto messages = peer->messages();
        return std::any_of(messages.begin(), messages.end(), [&](auto& m) {
            return m.at > resumed + std::chrono::seconds(1);
        });
    }));
    // Within a second of reading again the relay has what little was on its way and the
    // pictures made since, not the sixty the pause produced.
    std::size_t first_second = 0;
    bool key_after = false;
    for (auto& m : peer->messages()) {
        if (!is_unit(m) || m.at <= resumed || m.at > resumed + std::chrono::seconds(1))
            continue;
        ++first_second;
        key_after = key_after || m.data.front() == '\x01';
    }
    EXPECT_LT(first_second, 35u);
    EXPECT_TRUE(key_after) << "the stream starts again at a key frame";
    EXPECT_TRUE(remote_status(handle).connected);
}

class PacedRelaySession : public RelaySession {
  protected:
    // A relay that reads 40 kB a second, under half of what a window of noise makes at the
    // session's default 800 kbit/s. The backlog bound is the smallest there is (16 kB), far less
    // than the first key frame of noise alone (about 70 kB): a key frame is not a backlog.
    PacedRelaySession()
        : RelaySession(RelayMode::serve, std::chrono::milliseconds(200), {32768, 40'000},
                       std::chrono::milliseconds(100)) {}
};

TEST_F(PacedRelaySession, ASlowerRelayGetsEveryPictureMadeWithoutAnyRestart) {
    capture.first_picture = {{320, 240}};
    start();
    NoisyWindow noise(capture, 320, 240);
    auto peer = connected_peer();
    auto is_unit = [](const RelayMessage& m) {
        return m.binary && !m.data.empty() && static_cast<std::uint8_t>(m.data[0]) <= 1;
    };
    // A group of pictures and the next key frame. The relay's pace holds the encoder to a few
    // pictures a second; on a busy machine it makes fewer still, so this waits longer than most.
    ASSERT_TRUE(wait_until([&] { return count_if(peer->messages(), is_unit) >= 21; },
                           std::chrono::seconds(90)));
    // Pictures the relay could not take were never made: nothing was dropped, so no stream was
    // restarted and key frames come only where the encoder's group of pictures puts them.
    std::vector<RelayMessage> units;
    for (auto& m : peer->messages())
        if (is_unit(m))
            units.push_back(m);
    for (std::size_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(units[i].data[0] == '\x01', i % 20 == 0) << "picture " << i;
    // And fewer pictures than ten a second went out.
    const double seconds =
        std::chrono::duration<double>(units.back().at - units.front().at).count();
    EXPECT_LT(static_cast<double>(units.size() - 1) / seconds, 8.0);
    EXPECT_TRUE(remote_status(handle).connected);
}

} // namespace
