#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "../support/xvfb_display.h"

#include "platform/x11_capture.h"
#include <X11/Xatom.h>

using namespace kelbo;
using namespace kelbo::platform;
using kelbo::test::wait_until;

namespace {

constexpr std::uint32_t kRed = 0xff0000;
constexpr std::uint32_t kBlue = 0x0000ff;
constexpr std::uint32_t kGreen = 0x00ff00;

// What the frame handler saw last, copied out of the capture's buffer.
struct Pictures {
    std::mutex mutex;
    std::vector<std::uint8_t> last; // de-padded
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t pitch = 0;
    int count = 0;
    std::atomic<bool> closed{false};

    FrameHandler handler() {
        return [this](const CapturedPicture& p) -> Result<void> {
            std::lock_guard lock(mutex);
            last.clear();
            for (std::uint32_t row = 0; row < p.height; ++row)
                last.insert(last.end(), p.pixels + row * p.row_pitch,
                            p.pixels + row * p.row_pitch + p.width * 4);
            width = p.width;
            height = p.height;
            pitch = p.row_pitch;
            ++count;
            return {};
        };
    }
    ClosedHandler on_closed() {
        return [this] { closed.store(true); };
    }
    bool has_size(std::uint32_t w, std::uint32_t h) {
        std::lock_guard lock(mutex);
        return count > 0 && width == w && height == h;
    }
    // Blue, green, red, alpha of one pixel of the last picture.
    std::vector<int> pixel(std::uint32_t x, std::uint32_t y) {
        std::lock_guard lock(mutex);
        const std::uint8_t* p = last.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

class X11Capture : public kelbo::test::XvfbTest {
  protected:
    X11WindowCapture capture() { return X11WindowCapture(server_->display(), 10); }
};

TEST_F(X11Capture, PicturesHoldTheWindowsPixelsAtItsSize) {
    Window w = client_->create_window(40, 30, 320, 200, kRed);
    client_->fill(w, 160, 0, 160, 200, kBlue);
    client_->fill(w, 0, 190, 10, 10, kGreen);
    auto api = capture();
    Pictures pictures;
    auto control = api.start(w, {}, pictures.handler(), pictures.on_closed());
    ASSERT_TRUE(control) << control.error();

    ASSERT_TRUE(wait_until([&] { return pictures.has_size(320, 200); }));
    EXPECT_GE(pictures.pitch, 320u * 4);
    EXPECT_EQ(pictures.pixel(0, 0), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(pictures.pixel(159, 100), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(pictures.pixel(160, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pictures.pixel(319, 199), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pictures.pixel(0, 199), (std::vector<int>{0, 255, 0, 255}));
    (*control)->stop();
    EXPECT_FALSE(pictures.closed.load());
}

TEST_F(X11Capture, FollowsResizesAndChanges) {
    Window w = client_->create_window(0, 0, 200, 100, kRed);
    auto api = capture();
    Pictures pictures;
    auto control = api.start(w, {}, pictures.handler(), pictures.on_closed());
    ASSERT_TRUE(control) << control.error();
    ASSERT_TRUE(wait_until([&] { return pictures.has_size(200, 100); }));

    XResizeWindow(client_->get(), w, 123, 77);
    client_->fill(w, 0, 0, 123, 77, kGreen);
    ASSERT_TRUE(wait_until(
        [&] { return pictures.has_size(123, 77) && pictures.pixel(122, 76)[1] == 255; }));
    EXPECT_EQ(pictures.pixel(0, 0), (std::vector<int>{0, 255, 0, 255}));
}

TEST_F(X11Capture, WindowReachingPastTheScreenEdgeIsReadWhereItIsShown) {
    struct Case {
        int x, y;
        int shown_left, shown_top, shown_right, shown_bottom; // window coordinates
    };
    const Case cases[] = {
        {1200, 700, 0, 0, 80, 100},   // past the right and bottom edges
        {-50, -30, 50, 30, 200, 100}, // past the left and top edges
    };
    for (const auto& c : cases) {
        Window w = client_->create_window(c.x, c.y, 200, 100, kGreen);
        auto api = capture();
        Pictures pictures;
        auto control = api.start(w, {}, pictures.handler(), pictures.on_closed());
        ASSERT_TRUE(control) << control.error();
        ASSERT_TRUE(wait_until([&] { return pictures.has_size(200, 100); }));
        (*control)->stop();
        for (auto [px, py] : {std::pair{0, 0}, {199, 99}, {79, 99}, {80, 0}, {50, 30}, {49, 29}}) {
            bool shown = px >= c.shown_left && px < c.shown_right && py >= c.shown_top &&
                         py < c.shown_bottom;
            EXPECT_EQ(pictures.pixel(px, py),
                      shown ? (std::vector<int>{0, 255, 0, 255}) : (std::vector<int>{0, 0, 0, 255}))
                << c.x << " " << px << "," << py;
        }
        XDestroyWindow(client_->get(), w);
    }
}

TEST_F(X11Capture, DestroyedWindowEndsTheCapture) {
    Window w = client_->create_window(0, 0, 64, 64, kBlue);
    auto api = capture();
    Pictures pictures;
    auto control = api.start(w, {}, pictures.handler(), pictures.on_closed());
    ASSERT_TRUE(control) << control.error();
    ASSERT_TRUE(wait_until([&] { return pictures.has_size(64, 64); }));

    XDestroyWindow(client_->get(), w);
    XSync(client_->get(), False);
    ASSERT_TRUE(wait_until([&] { return pictures.closed.load(); }));
    (*control)->stop(); // joins the ended thread
    (*control)->stop();
}

TEST_F(X11Capture, HiddenWindowGivesPicturesOnceShown) {
    Window w = client_->create_window(10, 10, 50, 40, kGreen, 0, /*map=*/false);
    auto api = capture();
    EXPECT_FALSE(api.client_area(w));
    Pictures pictures;
    auto control = api.start(w, {}, pictures.handler(), pictures.on_closed());
    ASSERT_TRUE(control) << control.error();

    client_->map_window(w);
    ASSERT_TRUE(wait_until([&] { return pictures.has_size(50, 40); }));
    EXPECT_EQ(pictures.pixel(25, 20), (std::vector<int>{0, 255, 0, 255}));
}

TEST_F(X11Capture, FailingFrameHandlerEndsTheCaptureWithoutClosing) {
    Window w = client_->create_window(0, 0, 32, 32, kRed);
    auto api = capture();
    std::atomic<int> calls{0};
    std::atomic<bool> closed{false};
    auto control = api.start(
        w, {},
        [&](const CapturedPicture&) -> Result<void> {
            ++calls;
            return fail("no");
        },
        [&] { closed = true; });
    ASSERT_TRUE(control) << control.error();
    ASSERT_TRUE(wait_until([&] { return calls.load() > 0; }));
    (*control)->stop();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(closed.load());
}

TEST_F(X11Capture, DrawsTheCursorWhenAsked) {
    Window w = client_->create_window(0, 0, 100, 100, kRed);
    // The root window's cursor (the server's default X shape) is shown over plain windows.
    XWarpPointer(client_->get(), None, client_->root(), 0, 0, 0, 0, 50, 50);
    XSync(client_->get(), False);
    auto api = capture();
    auto differs_from_fill = [](Pictures& p) {
        std::lock_guard lock(p.mutex);
        for (std::size_t i = 0; i + 3 < p.last.size(); i += 4)
            if (p.last[i] != 0 || p.last[i + 1] != 0 || p.last[i + 2] != 255)
                return true;
        return false;
    };

    Pictures with_cursor;
    auto control = api.start(w, {.cursor = true, .border = false}, with_cursor.handler(),
                             with_cursor.on_closed());
    ASSERT_TRUE(control) << control.error();
    ASSERT_TRUE(wait_until([&] { return with_cursor.has_size(100, 100); }));
    (*control)->stop();
    EXPECT_TRUE(differs_from_fill(with_cursor));

    Pictures plain;
    control = api.start(w, {}, plain.handler(), plain.on_closed());
    ASSERT_TRUE(control) << control.error();
    ASSERT_TRUE(wait_until([&] { return plain.has_size(100, 100); }));
    (*control)->stop();
    EXPECT_FALSE(differs_from_fill(plain));
}

TEST_F(X11Capture, ClientAreaOfAViewableWindow) {
    Window w = client_->create_window(40, 30, 320, 200, kRed);
    auto area = capture().client_area(w);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->x, 40);
    EXPECT_EQ(area->y, 30);
    EXPECT_EQ(area->width, 320);
    EXPECT_EQ(area->height, 200);
    EXPECT_FALSE(capture().client_area(0));
    EXPECT_FALSE(capture().client_area(0x7fffff0));
}

TEST_F(X11Capture, MinimizedAsTheWindowManagerRecordsIt) {
    Display* d = client_->get();
    Window iconic = client_->create_window(0, 0, 20, 20, kRed, 0, false);
    Window hidden = client_->create_window(0, 0, 20, 20, kRed, 0, false);
    Window shown = client_->create_window(0, 0, 20, 20, kRed);
    Atom wm_state = XInternAtom(d, "WM_STATE", False);
    unsigned long state[2] = {3, 0}; // IconicState, no icon window
    XChangeProperty(d, iconic, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    Atom net_state = XInternAtom(d, "_NET_WM_STATE", False);
    unsigned long atoms[2] = {XInternAtom(d, "_NET_WM_STATE_ABOVE", False),
                              XInternAtom(d, "_NET_WM_STATE_HIDDEN", False)};
    XChangeProperty(d, hidden, net_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms), 2);
    XSync(d, False);
    auto api = capture();
    EXPECT_TRUE(api.is_minimized(iconic));
    EXPECT_TRUE(api.is_minimized(hidden));
    EXPECT_FALSE(api.is_minimized(shown));
    EXPECT_FALSE(api.is_minimized(0));
    EXPECT_FALSE(api.is_minimized(0x7fffff0));
}

TEST_F(X11Capture, StartFailuresAreTexts) {
    Window w = client_->create_window(0, 0, 32, 32, kRed);
    struct Case {
        std::string display;
        NativeWindow window;
        CaptureOptions options;
        std::string expected;
    };
    const Case cases[] = {
        {server_->display(), 0, {}, "no window to capture"},
        {server_->display(), 0x7fffff0, {}, "BadWindow"},
        {server_->display(), w, {.cursor = std::nullopt, .border = true}, "border"},
        {":65000", w, {}, "cannot open the X display \":65000\""},
    };
    for (const auto& c : cases) {
        X11WindowCapture api(c.display);
        auto control = api.start(
            c.window, c.options, [](const CapturedPicture&) -> Result<void> { return {}; }, [] {});
        ASSERT_FALSE(control) << c.expected;
        EXPECT_NE(control.error().find(c.expected), std::string::npos) << control.error();
    }
}

} // namespace
