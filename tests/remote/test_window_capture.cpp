#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../support/xvfb_display.h"
#include "remote/window_capture.h"

using namespace kelbo;
using namespace kelbo::remote;
using kelbo::platform::CapturedPicture;
using kelbo::platform::CaptureOptions;
using kelbo::test::wait_until;

namespace {

// A capture system that refuses starts as told and hands the handlers to the test.
class FakeCapture final : public platform::WindowCaptureApi {
  public:
    struct Control final : platform::CaptureControl {
        int* stops;
        explicit Control(int* s) : stops(s) {}
        void stop() override { ++*stops; }
    };

    std::vector<std::string> refusals; // one per start, "" accepts
    std::vector<CaptureOptions> starts;
    platform::FrameHandler on_frame;
    platform::ClosedHandler on_closed;
    std::optional<platform::ClientArea> area;
    int area_queries = 0;
    int stops = 0;

    Result<std::unique_ptr<platform::CaptureControl>>
    start(platform::NativeWindow, const CaptureOptions& options, platform::FrameHandler frame,
          platform::ClosedHandler closed) override {
        std::string refusal = starts.size() < refusals.size() ? refusals[starts.size()] : "";
        starts.push_back(options);
        if (!refusal.empty())
            return fail(refusal);
        on_frame = std::move(frame);
        on_closed = std::move(closed);
        return std::make_unique<Control>(&stops);
    }
    std::optional<platform::ClientArea> client_area(platform::NativeWindow) override {
        ++area_queries;
        return area;
    }
    bool minimized = false;
    bool is_minimized(platform::NativeWindow) override { return minimized; }
};

std::vector<std::uint8_t> numbered_bytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

TEST(FrameHandler, PublishesPicturesWithoutRowPadding) {
    struct Case {
        std::uint32_t width, height;
        std::size_t pitch;
    };
    for (auto c : {Case{4, 3, 16}, Case{1366, 768, 1366 * 4 + 72}, Case{5, 2, 64}}) {
        auto source = numbered_bytes(c.pitch * c.height);
        FrameHandlerState state{std::make_shared<LatestFrame>(), make_capture_ended(), 0};
        ASSERT_TRUE(handle_captured_frame(state, {source.data(), c.width, c.height, c.pitch}));
        auto frame = state.latest->get();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, c.width);
        EXPECT_EQ(frame->height, c.height);
        EXPECT_EQ(frame->sequence, 1u);
        ASSERT_EQ(frame->pixels->size(), std::size_t{c.width} * c.height * 4);
        for (std::size_t row = 0; row < c.height; ++row)
            ASSERT_EQ(0, std::memcmp(frame->pixels->data() + row * c.width * 4,
                                     source.data() + row * c.pitch, c.width * 4))
                << "row " << row;
    }
}

TEST(FrameHandler, EachPictureReplacesTheLastAndReadersKeepTheirs) {
    FrameHandlerState state{std::make_shared<LatestFrame>(), make_capture_ended(), 0};
    std::vector<std::uint8_t> first(2 * 2 * 4, 1), second(3 * 1 * 4, 2);
    ASSERT_TRUE(handle_captured_frame(state, {first.data(), 2, 2, 8}));
    auto held = state.latest->get();
    ASSERT_TRUE(handle_captured_frame(state, {second.data(), 3, 1, 12}));
    auto now = state.latest->get();
    EXPECT_EQ(now->sequence, 2u);
    EXPECT_EQ(state.latest->size(), (std::pair<std::uint32_t, std::uint32_t>{3, 1}));
    EXPECT_EQ(*held->pixels, first);
    EXPECT_EQ(*now->pixels, second);
}

TEST(FrameHandler, RefusesPicturesThatDoNotFitTheirPitch) {
    FrameHandlerState state{std::make_shared<LatestFrame>(), make_capture_ended(), 0};
    std::vector<std::uint8_t> bytes(64);
    EXPECT_FALSE(handle_captured_frame(state, {bytes.data(), 4, 2, 15}));
    EXPECT_FALSE(handle_captured_frame(state, {nullptr, 4, 2, 16}));
    EXPECT_FALSE(handle_captured_frame(state, {bytes.data(), 0, 2, 16}));
    EXPECT_FALSE(state.latest->get());
    EXPECT_EQ(state.counter, 0u);
}

TEST(StartWindowCapture, FirstAsksForCursorWithoutBorderThenForDefaults) {
    FakeCapture api;
    api.refusals = {"property missing"};
    auto latest = std::make_shared<LatestFrame>();
    auto capture = start_window_capture(42, latest, api);
    ASSERT_TRUE(capture) << capture.error();
    ASSERT_EQ(api.starts.size(), 2u);
    EXPECT_EQ(api.starts[0].cursor, std::optional<bool>(true));
    EXPECT_EQ(api.starts[0].border, std::optional<bool>(false));
    EXPECT_FALSE(api.starts[1].cursor);
    EXPECT_FALSE(api.starts[1].border);

    std::vector<std::uint8_t> px(8, 9);
    ASSERT_TRUE(api.on_frame({px.data(), 2, 1, 8}));
    EXPECT_EQ(latest->get()->sequence, 1u);
    EXPECT_FALSE(capture->ended->load());
    api.on_closed();
    EXPECT_TRUE(capture->ended->load());
    EXPECT_TRUE(latest->get()); // the last picture stays

    stop_window_capture(*capture);
    EXPECT_EQ(api.stops, 1);
    EXPECT_FALSE(capture->control);
    stop_window_capture(*capture);
    EXPECT_EQ(api.stops, 1);
}

TEST(StartWindowCapture, AcceptedFirstAttemptIsTheOnlyOne) {
    FakeCapture api;
    ASSERT_TRUE(start_window_capture(42, std::make_shared<LatestFrame>(), api));
    EXPECT_EQ(api.starts.size(), 1u);
}

TEST(StartWindowCapture, BothRefusedGivesTheSecondText) {
    FakeCapture api;
    api.refusals = {"first reason", "second reason"};
    auto capture = start_window_capture(42, std::make_shared<LatestFrame>(), api);
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error(), "启动窗口采集失败：second reason");
}

TEST(CaptureSize, FrameThenClientAreaThenDefault) {
    FakeCapture api;
    LatestFrame latest;
    EXPECT_EQ(capture_size(0, latest, api), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
    EXPECT_EQ(api.area_queries, 0);
    EXPECT_EQ(capture_size(7, latest, api), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
    api.area = platform::ClientArea{5, 6, 0, 300}; // an empty area counts as none
    EXPECT_EQ(capture_size(7, latest, api), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
    api.area = platform::ClientArea{-20, 6, 800, 600};
    EXPECT_EQ(capture_size(7, latest, api), (std::pair<std::uint32_t, std::uint32_t>{800, 600}));
    latest.publish({std::make_shared<const std::vector<std::uint8_t>>(4 * 3 * 4), 1, 4, 3});
    EXPECT_EQ(capture_size(7, latest, api), (std::pair<std::uint32_t, std::uint32_t>{4, 3}));
}

TEST(WindowMinimized, OnlyASetWindow) {
    FakeCapture api;
    api.minimized = true;
    EXPECT_TRUE(window_minimized(7, api));
    EXPECT_FALSE(window_minimized(0, api));
    api.minimized = false;
    EXPECT_FALSE(window_minimized(7, api));
}

// The whole road on a real X server: a window's pixels land in the LatestFrame.
class WindowCaptureOnX : public kelbo::test::XvfbTest {};

TEST_F(WindowCaptureOnX, FramesOfTheWindowUntilItCloses) {
    // An odd width, so that a padded row would show.
    Window w = client_->create_window(30, 20, 301, 157, 0x0000ff);
    client_->fill(w, 0, 0, 301, 1, 0xff8000);
    // The cursor is drawn into the pictures: keep it away from the window.
    XWarpPointer(client_->get(), None, client_->root(), 0, 0, 0, 0, 1200, 780);
    platform::X11WindowCapture api(server_->display(), 10);
    auto latest = std::make_shared<LatestFrame>();
    EXPECT_EQ(capture_size(w, *latest, api), (std::pair<std::uint32_t, std::uint32_t>{301, 157}));

    auto capture = start_window_capture(w, latest, api);
    ASSERT_TRUE(capture) << capture.error();
    ASSERT_TRUE(wait_until([&] { return latest->get().has_value(); }));
    auto frame = latest->get();
    ASSERT_EQ(frame->width, 301u);
    ASSERT_EQ(frame->height, 157u);
    ASSERT_EQ(frame->pixels->size(), 301u * 157u * 4u);
    const auto& px = *frame->pixels;
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}),
              (std::vector<int>{0, 0x80, 0xff, 255}));
    std::size_t last = px.size() - 4;
    EXPECT_EQ((std::vector<int>{px[last], px[last + 1], px[last + 2], px[last + 3]}),
              (std::vector<int>{0xff, 0, 0, 255}));
    ASSERT_TRUE(wait_until([&] { return latest->get()->sequence >= 2; }));

    XDestroyWindow(client_->get(), w);
    XSync(client_->get(), False);
    ASSERT_TRUE(wait_until([&] { return capture->ended->load(); }));
    EXPECT_EQ(latest->get()->width, 301u);
    stop_window_capture(*capture);
}

TEST_F(WindowCaptureOnX, StopEndsARunningCapture) {
    Window w = client_->create_window(0, 0, 40, 40, 0x00ff00);
    platform::X11WindowCapture api(server_->display(), 10);
    auto latest = std::make_shared<LatestFrame>();
    auto capture = start_window_capture(w, latest, api);
    ASSERT_TRUE(capture) << capture.error();
    ASSERT_TRUE(wait_until([&] { return latest->get().has_value(); }));
    stop_window_capture(*capture);
    auto sequence = latest->get()->sequence;
    // Joined: nothing publishes any more, and the window's later destruction is not reported.
    XDestroyWindow(client_->get(), w);
    XSync(client_->get(), False);
    EXPECT_EQ(latest->get()->sequence, sequence);
    EXPECT_FALSE(capture->ended->load());
}

TEST(WindowCaptureWithoutDisplay, FailsWithTheReason) {
    platform::X11WindowCapture api(":65000");
    auto capture = start_window_capture(42, std::make_shared<LatestFrame>(), api);
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error(), "启动窗口采集失败：cannot open the X display \":65000\"");
    LatestFrame latest;
    EXPECT_EQ(capture_size(42, latest, api), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
}

} // namespace
