#include <memory>

#include <gtest/gtest.h>

#include "../support/xvfb_display.h"
#include "platform/x11_input.h"

#include <X11/keysym.h>

using namespace kelbo;
using namespace kelbo::platform;
using kelbo::test::wait_until;

namespace {

constexpr long kInputEvents = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                              FocusChangeMask | PointerMotionMask;

class X11InputTest : public kelbo::test::XvfbTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XvfbTest::SetUp());
        input_ = std::make_unique<X11Input>(server_->display());
        window_ = client_->create_window(100, 80, 400, 300, 0x808080, kInputEvents);
    }
    void TearDown() override {
        input_.reset();
        client_.reset();
    }

    // Points at the window and gives it the keyboard.
    void aim_at_window() {
        ASSERT_TRUE(input_->set_cursor_pos(300, 230));
        XSetInputFocus(client_->get(), window_, RevertToParent, CurrentTime);
        XSync(client_->get(), False);
    }

    std::optional<XEvent> next(int type) {
        return client_->wait_event([&](const XEvent& e) { return e.type == type; });
    }

    std::unique_ptr<X11Input> input_;
    Window window_ = 0;
};

TEST_F(X11InputTest, CursorPositionsAreScreenCoordinates) {
    ASSERT_TRUE(input_->set_cursor_pos(150, 200));
    auto motion = client_->wait_event([&](const XEvent& e) {
        return e.type == MotionNotify && e.xmotion.x_root == 150 && e.xmotion.y_root == 200;
    });
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->xmotion.window, window_);
    EXPECT_EQ(motion->xmotion.x, 50);
    EXPECT_EQ(motion->xmotion.y, 120);
    // Small relative steps stay below the acceleration threshold.
    ASSERT_TRUE(input_->move_relative(3, -2));
    motion = client_->wait_event([&](const XEvent& e) { return e.type == MotionNotify; });
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->xmotion.x, 53);
    EXPECT_EQ(motion->xmotion.y, 118);
    EXPECT_EQ(client_->pointer(), (std::pair{153, 198}));
}

TEST_F(X11InputTest, ButtonsArriveAtTheWindowUnderThePointer) {
    aim_at_window();
    struct Case {
        MouseButton button;
        unsigned x_button;
    };
    for (auto c : {Case{MouseButton::left, 1}, Case{MouseButton::right, 3}}) {
        ASSERT_TRUE(input_->mouse_button(c.button, true));
        auto press = next(ButtonPress);
        ASSERT_TRUE(press);
        EXPECT_EQ(press->xbutton.button, c.x_button);
        EXPECT_EQ(press->xbutton.window, window_);
        EXPECT_EQ(press->xbutton.x, 200);
        EXPECT_EQ(press->xbutton.y, 150);
        ASSERT_TRUE(input_->mouse_button(c.button, false));
        auto release = next(ButtonRelease);
        ASSERT_TRUE(release);
        EXPECT_EQ(release->xbutton.button, c.x_button);
    }
}

TEST_F(X11InputTest, WheelNotchesAreButtonClicks) {
    aim_at_window();
    struct Case {
        bool horizontal;
        std::int32_t data;
        unsigned x_button;
        int clicks;
    };
    const Case cases[] = {
        {false, 120, 4, 1}, {false, -240, 5, 2},        {true, 120, 7, 1},
        {true, -360, 6, 3}, {false, 1'000'000, 4, 100}, // a huge amount is bounded
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(input_->mouse_wheel(c.horizontal, c.data));
        // A marker click tells where this case's events end.
        ASSERT_TRUE(input_->mouse_button(MouseButton::right, true));
        ASSERT_TRUE(input_->mouse_button(MouseButton::right, false));
        int clicks = 0;
        auto marker = client_->wait_event([&](const XEvent& e) {
            if (e.type == ButtonPress && e.xbutton.button == c.x_button)
                ++clicks;
            return e.type == ButtonRelease && e.xbutton.button == 3;
        });
        ASSERT_TRUE(marker);
        EXPECT_EQ(clicks, c.clicks) << c.data;
    }
}

KeySym keysym_of(const XEvent& e) {
    XKeyEvent key = e.xkey;
    return XLookupKeysym(&key, 0);
}

TEST_F(X11InputTest, VirtualKeysArriveAsTheirKeys) {
    aim_at_window();
    const std::pair<std::uint16_t, KeySym> cases[] = {
        {kVkUp, XK_Up},          {kVkDown, XK_Down},     {kVkLeft, XK_Left}, {kVkRight, XK_Right},
        {kVkReturn, XK_Return},  {kVkEscape, XK_Escape}, {kVkTab, XK_Tab},   {kVkDelete, XK_Delete},
        {kVkBack, XK_BackSpace}, {kVkSpace, XK_space},
    };
    for (auto [vk, keysym] : cases) {
        ASSERT_TRUE(input_->key(vk, true));
        auto press = next(KeyPress);
        ASSERT_TRUE(press);
        EXPECT_EQ(keysym_of(*press), keysym) << vk;
        EXPECT_EQ(press->xkey.window, window_);
        ASSERT_TRUE(input_->key(vk, false));
        auto release = next(KeyRelease);
        ASSERT_TRUE(release);
        EXPECT_EQ(release->xkey.keycode, press->xkey.keycode);
    }
    EXPECT_FALSE(input_->key(0x41, true));
}

TEST_F(X11InputTest, CharactersArriveWhateverTheLayoutHolds) {
    aim_at_window();
    const std::pair<char32_t, KeySym> cases[] = {
        {U'a', XK_a},        {U'A', XK_A},       {U'é', XK_eacute},
        {U'中', 0x01004e2d}, {U'😀', 0x0101f600}, {U'a', XK_a},
    };
    for (auto [c, keysym] : cases) {
        ASSERT_TRUE(input_->unicode_key(c, true));
        ASSERT_TRUE(input_->unicode_key(c, false));
        auto press = next(KeyPress);
        ASSERT_TRUE(press);
        EXPECT_EQ(keysym_of(*press), keysym) << static_cast<std::uint32_t>(c);
        auto release = next(KeyRelease);
        ASSERT_TRUE(release);
        EXPECT_EQ(release->xkey.keycode, press->xkey.keycode);
    }
}

TEST_F(X11InputTest, FocusRestoresAndActivatesTheWindow) {
    Window hidden = client_->create_window(0, 0, 50, 50, 0x112233,
                                           FocusChangeMask | StructureNotifyMask, false);
    ASSERT_TRUE(input_->focus_window(hidden));
    ASSERT_TRUE(client_->wait_event(
        [&](const XEvent& e) { return e.type == MapNotify && e.xmap.window == hidden; }));
    ASSERT_TRUE(client_->wait_event(
        [&](const XEvent& e) { return e.type == FocusIn && e.xfocus.window == hidden; }));
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(client_->get(), &focus, &revert);
    EXPECT_EQ(focus, hidden);
    // Already active: nothing to do.
    EXPECT_TRUE(input_->focus_window(hidden));
    EXPECT_FALSE(input_->focus_window(0));
}

TEST_F(X11InputTest, ClientAreaAndScreen) {
    auto area = input_->client_area(window_);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->x, 100);
    EXPECT_EQ(area->y, 80);
    EXPECT_EQ(area->width, 400);
    EXPECT_EQ(area->height, 300);
    EXPECT_EQ(input_->screen_size(), (std::pair{1280, 800}));
    XUnmapWindow(client_->get(), window_);
    XSync(client_->get(), False);
    EXPECT_FALSE(input_->client_area(window_));
}

TEST_F(X11InputTest, FocusAndVisibilityOfTheWindowAndItsChildren) {
    Window other = client_->create_window(600, 80, 200, 200, 0x202020, FocusChangeMask);
    Window child = XCreateSimpleWindow(client_->get(), window_, 10, 10, 50, 50, 0, 0, 0);
    XMapWindow(client_->get(), child);
    Window hidden = client_->create_window(0, 0, 50, 50, 0x112233, 0, false);
    struct Case {
        const char* name;
        Window focus; // given the keyboard
        bool window_focused, other_focused;
    };
    const Case cases[] = {
        {"another window", other, false, true},
        {"the window", window_, true, false},
        {"a child of the window", child, true, false},
        {"nobody", None, false, false},
        {"wherever the pointer is", PointerRoot, false, false},
    };
    for (const auto& c : cases) {
        XSetInputFocus(client_->get(), c.focus, RevertToNone, CurrentTime);
        XSync(client_->get(), False);
        EXPECT_EQ(input_->has_focus(window_), c.window_focused) << c.name;
        EXPECT_EQ(input_->has_focus(other), c.other_focused) << c.name;
    }
    EXPECT_FALSE(input_->has_focus(0));
    EXPECT_FALSE(input_->has_focus(0x7fffff)); // no such window

    EXPECT_TRUE(input_->is_viewable(window_));
    EXPECT_TRUE(input_->is_viewable(child));
    EXPECT_FALSE(input_->is_viewable(hidden));
    EXPECT_FALSE(input_->is_viewable(0));
    EXPECT_FALSE(input_->is_viewable(0x7fffff));
    XUnmapWindow(client_->get(), window_);
    XSync(client_->get(), False);
    EXPECT_FALSE(input_->is_viewable(window_));
    EXPECT_FALSE(input_->is_viewable(child)); // mapped, but its parent is not
}

TEST(X11InputWithoutDisplay, EveryCallFailsWithTheReason) {
    X11Input input(":65000");
    const std::string expected = "cannot open the X display \":65000\"";
    EXPECT_EQ(input.mouse_button(MouseButton::left, true).error(), expected);
    EXPECT_EQ(input.set_cursor_pos(1, 1).error(), expected);
    EXPECT_EQ(input.unicode_key(U'a', true).error(), expected);
    EXPECT_EQ(input.focus_window(1).error(), expected);
    EXPECT_FALSE(input.screen_size());
    EXPECT_FALSE(input.has_focus(1));
    EXPECT_FALSE(input.is_viewable(1));
}

} // namespace
