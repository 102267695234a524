#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "remote/remote_handle.h"
#include "session_fakes.h"

using namespace kelbo;
using namespace kelbo::remote;
using namespace kelbo::remote_test;

namespace {

constexpr unsigned long kHandleWindow = 0x2a00007;
const std::string kTicket = "ticket-1";
const std::string kHandleDevice = "device-0001";
const std::string kNoFfmpeg = "未找到内置 ffmpeg 组件，请重新安装客户端（安装包可能不完整）";

std::string status_text(RemoteHandle& handle) {
    return remote_status_json(remote_status(handle)).dump();
}

// Sessions here never reach a relay: port 1 of the loopback refuses at once, and the long wait
// between attempts keeps them quiet until they are stopped.
RemoteSettings unreachable_relay() {
    RemoteSettings settings;
    settings.relay_base = "wss://127.0.0.1:1";
    settings.reconnect_wait = std::chrono::seconds(60);
    return settings;
}

class RemoteCommands : public ::testing::Test {
  protected:
    HelperFolder helpers;
    FakeCapture capture;
    RecordingInput input;
    RemoteHandle handle{unreachable_relay(), capture, input};
    ~RemoteCommands() override { capture.release_starts(); }

    Status start(std::string_view ticket = kTicket, std::string_view device = kHandleDevice,
                 std::optional<unsigned long> window = kHandleWindow) {
        return remote_start(handle, {}, ticket, device, window);
    }
    std::uint64_t token() {
        std::lock_guard lock(handle.state().mutex);
        return handle.state().token;
    }
};

TEST_F(RemoteCommands, StatusBeforeAnyStart) {
    EXPECT_EQ(status_text(handle),
              R"({"running":false,"connected":false,"mode":"h264","lastError":null})");
}

TEST_F(RemoteCommands, StartChecksArgumentsInOrder) {
    const std::string t512(512, 't');
    struct Case {
        std::string ticket, device;
        std::optional<unsigned long> window;
        std::string expected; // empty: accepted
    };
    const Case cases[] = {
        {t512, kHandleDevice, kHandleWindow, ""},
        {"  \t" + t512 + "\n ", kHandleDevice, kHandleWindow, ""},
        {t512 + "t", kHandleDevice, kHandleWindow, "中继凭证无效，请刷新配对码"},
        {" \u3000\t ", kHandleDevice, kHandleWindow, "中继凭证无效，请刷新配对码"},
        {"", "short", kHandleWindow, "中继凭证无效，请刷新配对码"}, // the ticket is checked first
        {kTicket, "12345678", kHandleWindow, ""},
        {kTicket, std::string(64, 'd'), kHandleWindow, ""},
        {kTicket, " 1234567 ", kHandleWindow, "设备标识无效"},
        {kTicket, std::string(65, 'd'), kHandleWindow, "设备标识无效"},
        {kTicket, "设备号", kHandleWindow, ""},           // 9 bytes
        {kTicket, "设备", kHandleWindow, "设备标识无效"}, // 6 bytes
        {kTicket, kHandleDevice, std::nullopt, "主窗口不可用，无法启动远程控制"},
        {kTicket, kHandleDevice, 0ul, "主窗口不可用，无法启动远程控制"},
    };
    for (const auto& c : cases) {
        std::uint64_t before = token();
        auto result = start(c.ticket, c.device, c.window);
        if (c.expected.empty()) {
            EXPECT_TRUE(result.has_value()) << c.ticket << " / " << c.device;
            EXPECT_EQ(token(), before + 1);
        } else {
            ASSERT_FALSE(result.has_value()) << c.ticket << " / " << c.device;
            EXPECT_EQ(result.error(), c.expected);
            EXPECT_EQ(token(), before) << "a refused start leaves the handle as it was";
        }
    }
}

TEST_F(RemoteCommands, MissingFfmpegIsTheLookupsText) {
    HelperFolder empty(false);
    auto result = start();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kNoFfmpeg);
    // A bad window is only looked at once the helper is there.
    EXPECT_EQ(start(kTicket, kHandleDevice, std::nullopt).error(), kNoFfmpeg);
    EXPECT_EQ(handle.sessions_running(), 0u);
}

TEST_F(RemoteCommands, StartMarksRunningAndClearsTheLastError) {
    {
        std::lock_guard lock(handle.state().mutex);
        handle.state().last_error = "older failure";
        handle.state().jpeg = true;
    }
    capture.hold_starts(); // the session writes nothing while its capture start waits
    ASSERT_TRUE(start(" " + kTicket + " ").has_value());
    ASSERT_TRUE(capture.wait_start_called(1));
    // The JPEG flag stays until the new session's connection opens.
    EXPECT_EQ(status_text(handle),
              R"({"running":true,"connected":false,"mode":"jpeg","lastError":null})");
    EXPECT_EQ(capture.window(), kHandleWindow) << "the session captures the window it was given";
    capture.release_starts();
    remote_stop(handle);
    ASSERT_TRUE(wait_until([&] { return handle.sessions_running() == 0; }));
}

TEST_F(RemoteCommands, RefusedStartLeavesARunningSessionAlone) {
    ASSERT_TRUE(start().has_value());
    std::uint64_t running = token();
    EXPECT_FALSE(start("", kHandleDevice).has_value());
    EXPECT_EQ(token(), running);
    EXPECT_TRUE(remote_status(handle).running);
    EXPECT_EQ(handle.sessions_running(), 1u);
    remote_stop(handle);
}

TEST_F(RemoteCommands, ASecondStartStopsTheFirstWhoseEndChangesNothing) {
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(start().has_value());
    EXPECT_EQ(token(), 2u);
    // The first session was told to stop and ends; its reset of the link did not count.
    ASSERT_TRUE(wait_until([&] { return handle.sessions_running() == 1; }));
    EXPECT_TRUE(remote_status(handle).running);
    remote_stop(handle);
    ASSERT_TRUE(wait_until([&] { return handle.sessions_running() == 0; }));
    EXPECT_FALSE(remote_status(handle).running);
}

TEST(RemoteState, UpdatesCountOnlyWithTheCurrentToken) {
    RemoteState state;
    state.token = 5;
    state.running = true;
    session_set_error(state, 4, "from the old session");
    session_set_connected(state, 4, true);
    session_set_jpeg_mode(state, 4, true);
    session_link_open(state, 4);
    session_reset_link(state, 4);
    EXPECT_EQ(remote_status_snapshot(state), (RemoteStatus{true, false, "h264", std::nullopt}));

    session_set_error(state, 5, "窗口画面暂不可采集：等待首帧…");
    session_clear_error(state, 5, "编码器");
    EXPECT_EQ(remote_status_snapshot(state).last_error, "窗口画面暂不可采集：等待首帧…");
    session_clear_error(state, 4, "窗口画面暂不可采集");
    EXPECT_TRUE(remote_status_snapshot(state).last_error.has_value());
    session_clear_error(state, 5, "窗口画面暂不可采集");
    EXPECT_EQ(remote_status_snapshot(state).last_error, std::nullopt);

    session_set_jpeg_mode(state, 5, true);
    EXPECT_EQ(remote_status_json(remote_status_snapshot(state)).dump(),
              R"({"running":true,"connected":false,"mode":"jpeg","lastError":null})");
    session_set_error(state, 5, "x");
    session_link_open(state, 5);
    EXPECT_EQ(remote_status_snapshot(state), (RemoteStatus{true, true, "h264", std::nullopt}));

    state.sender.emplace();
    StopReceiver stop = state.sender->receiver();
    session_set_error(state, 5, "中继连接已断开");
    session_reset_link(state, 5);
    EXPECT_TRUE(stop.stopped()) << "the stored sender is dropped";
    EXPECT_FALSE(state.sender.has_value());
    EXPECT_EQ(remote_status_snapshot(state),
              (RemoteStatus{false, false, "h264", std::string("中继连接已断开")}));
}

TEST_F(RemoteCommands, LastErrorSurvivesTheStop) {
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(wait_until([&] { return remote_status(handle).last_error.has_value(); }));
    remote_stop(handle);
    ASSERT_TRUE(wait_until([&] { return handle.sessions_running() == 0; }));
    auto status = remote_status(handle);
    EXPECT_FALSE(status.running);
    ASSERT_TRUE(status.last_error.has_value());
    EXPECT_TRUE(status.last_error->starts_with("中继连接失败：")) << *status.last_error;
}

TEST_F(RemoteCommands, StopWithoutSessionAndAHeldButtonReleasedOnce) {
    remote_stop(handle);
    EXPECT_EQ(token(), 1u);
    EXPECT_FALSE(remote_status(handle).running);
    EXPECT_TRUE(input.calls().empty());

    handle.state().left_held = true;
    remote_stop(handle);
    remote_stop(handle);
    EXPECT_EQ(input.calls(), std::vector<std::string>{"left up"});
    EXPECT_FALSE(handle.state().left_held.load());
}

TEST_F(RemoteCommands, StoppingEndsTheSessionDuringItsWait) {
    ASSERT_TRUE(start().has_value());
    ASSERT_TRUE(wait_until([&] {
        auto error = remote_status(handle).last_error;
        return error && error->starts_with("中继连接失败：");
    })) << status_text(handle);
    remote_stop(handle);
    // The wait between attempts is a minute: the session ends because it was told to.
    ASSERT_TRUE(wait_until([&] { return handle.sessions_running() == 0; }));
    EXPECT_EQ(capture.stops(), 1);
    EXPECT_FALSE(remote_status(handle).running);
}

TEST(RemoteSession, WithoutFfmpegRecordsTheLookupAndEnds) {
    HelperFolder empty(false);
    FakeCapture capture;
    RecordingInput input;
    auto state = std::make_shared<RemoteState>();
    StopSender sender;
    {
        std::lock_guard lock(state->mutex);
        state->token = 7;
        state->running = true;
    }
    boost::asio::io_context io;
    SessionInputs inputs{{},
                         kTicket,
                         state,
                         7,
                         kHandleWindow,
                         sender.receiver(),
                         unreachable_relay(),
                         SessionDesktop{&capture, &input, nullptr}};
    boost::asio::co_spawn(io, run_remote_session(std::move(inputs)), boost::asio::detached);
    io.run();
    EXPECT_EQ(remote_status_snapshot(*state), (RemoteStatus{false, false, "h264", kNoFfmpeg}));
    EXPECT_EQ(capture.starts(), 0) << "no capture without the encoder";
}

TEST(RemoteSession, WaitUnlessStopped) {
    boost::asio::io_context io;
    StopSender sender;
    std::vector<bool> answers;
    auto wait = [&](std::chrono::milliseconds d) -> boost::asio::awaitable<void> {
        answers.push_back(co_await wait_unless_stopped(sender.receiver(), d));
    };
    boost::asio::co_spawn(io, wait(std::chrono::milliseconds(1)), boost::asio::detached);
    io.run();
    io.restart();
    boost::asio::co_spawn(io, wait(std::chrono::hours(1)), boost::asio::detached);
    io.poll();
    sender.stop();
    io.run();
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
}

} // namespace
