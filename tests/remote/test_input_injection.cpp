#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "../support/xvfb_display.h"
#include "common/text_format.h"
#include "remote/input_injection.h"
#include "session_fakes.h"

#include <X11/keysym.h>

using namespace kelbo;
using namespace kelbo::remote;
using kelbo::remote_test::RecordingInput;
using platform::MouseButton;

namespace {

void run(boost::asio::awaitable<void> task) {
    boost::asio::io_context io;
    boost::asio::co_spawn(io, std::move(task), boost::asio::detached);
    io.run();
}

using Calls = std::vector<std::string>;

class InputInjection : public ::testing::Test {
  protected:
    InputInjection() {
        api.refuse = true; // failures change nothing
        api.screen.reset();
    }
    RecordingInput api;
    std::atomic<bool> left_held{false};
    InputState state;
    InputInjector injector{7, left_held, api};
};

TEST_F(InputInjection, PositionsLandInsideTheClientArea) {
    struct Case {
        double nx, ny;
        std::string expected;
    };
    const Case cases[] = {
        {0, 0, "cursor 100 50"},          {1, 1, "cursor 299 149"},     {-3, 7, "cursor 100 149"},
        {0.5, 0.5, "cursor 200 100"},     {0.0025, 0, "cursor 101 50"}, // 0.5 rounds away from zero
        {0.9999, 0.004, "cursor 299 50"},
    };
    for (const auto& c : cases) {
        api.clear();
        injector.move_cursor_normalized(c.nx, c.ny);
        EXPECT_EQ(api.calls(), Calls{c.expected}) << c.nx << "," << c.ny;
    }
}

TEST_F(InputInjection, WithoutAClientAreaPositionsUseTheScreen) {
    api.area.reset();
    api.screen = {{800, 600}};
    injector.move_cursor_normalized(1, 0.5);
    api.screen.reset();
    injector.move_cursor_normalized(1, 1);
    EXPECT_EQ(api.calls(), (Calls{"cursor 799 300", "cursor 1919 1079"}));
}

TEST_F(InputInjection, PointerInputIsDroppedWhileTheWindowIsNotShown) {
    api.viewable = false;
    injector.move_cursor_normalized(0.5, 0.5);
    injector.left_press();
    run(injector.click(Position{0, 0}));
    run(injector.right_click(std::nullopt));
    injector.scroll(state, Position{0, 0}, 1, 1);
    injector.relative_move(5, 5);
    run(injector.middle_drag_start(state));
    EXPECT_TRUE(api.calls().empty());
    EXPECT_FALSE(left_held.load());
    EXPECT_FALSE(state.middle_drag);
    // Without a main window there is nothing to aim at either.
    api.viewable = true;
    InputInjector no_window(0, left_held, api);
    no_window.move_cursor_normalized(0, 0);
    run(no_window.click(std::nullopt));
    EXPECT_TRUE(api.calls().empty());
}

TEST_F(InputInjection, ReleasesGoOutWhateverTheWindow) {
    injector.left_press();
    run(injector.middle_drag_start(state));
    api.clear();
    api.viewable = false;
    api.focused = false;
    injector.left_release();
    injector.middle_drag_end(state);
    EXPECT_EQ(api.calls(), (Calls{"left up", "left up", "key 32 up"}));
}

TEST_F(InputInjection, LeftButtonIsPressedAndReleasedOnce) {
    injector.left_press();
    injector.left_press();
    EXPECT_TRUE(left_held.load());
    injector.left_release();
    injector.left_release();
    EXPECT_FALSE(left_held.load());
    EXPECT_EQ(api.calls(), (Calls{"left down", "left up"}));
}

TEST_F(InputInjection, ClickReleasesAHeldButtonFirst) {
    injector.left_press();
    run(injector.click(Position{0, 0}));
    EXPECT_FALSE(left_held.load());
    run(injector.click(std::nullopt));
    EXPECT_EQ(api.calls(), (Calls{"left down", "left up", "cursor 100 50", "left down", "left up",
                                  "left down", "left up"}));
}

TEST_F(InputInjection, RightClickReleasesAHeldLeftButton) {
    injector.left_press();
    run(injector.right_click(Position{1, 1}));
    EXPECT_FALSE(left_held.load());
    EXPECT_EQ(api.calls(),
              (Calls{"left down", "left up", "cursor 299 149", "right down", "right up"}));
}

TEST_F(InputInjection, MiddleDragIsSpaceWithTheLeftButton) {
    run(injector.middle_drag_start(state));
    EXPECT_TRUE(state.middle_drag);
    EXPECT_FALSE(left_held.load());
    injector.middle_drag_end(state);
    EXPECT_FALSE(state.middle_drag);
    EXPECT_EQ(api.calls(), (Calls{"key 32 down", "left down", "left up", "key 32 up"}));
}

TEST_F(InputInjection, ReleaseEndsAMiddleDragAndAHeldButton) {
    run(injector.middle_drag_start(state));
    left_held = true;
    api.clear();
    injector.release_input(state);
    EXPECT_TRUE(state.middle_drag); // left for the next connection to reset
    EXPECT_FALSE(left_held.load());
    EXPECT_EQ(api.calls(), (Calls{"left up", "key 32 up", "left up"}));
    api.clear();
    InputState idle;
    injector.release_input(idle);
    EXPECT_TRUE(api.calls().empty());
}

TEST_F(InputInjection, WheelRemaindersCarryOver) {
    for (int i = 0; i < 4; ++i)
        injector.scroll(state, std::nullopt, 0.25, 0);
    EXPECT_EQ(api.calls(), Calls{"wheel 120"});
    api.clear();
    injector.scroll(state, std::nullopt, -1.75, 0);
    EXPECT_DOUBLE_EQ(state.vertical, -90);
    injector.scroll(state, std::nullopt, 0.75, 0);
    injector.scroll(state, Position{0, 0}, 0, 2.5);
    injector.scroll(state, std::nullopt, 0.5, 0.5);
    EXPECT_EQ(api.calls(), (Calls{"wheel -120", "cursor 100 50", "hwheel 240", "hwheel 120"}));
}

TEST_F(InputInjection, HugeWheelAmountsAreBoundedAndLeaveNothingBehind) {
    struct Case {
        double dy;
        Calls expected; // of this scroll, then of one more notch
    };
    const Case cases[] = {
        {1e308, {"wheel 12000", "wheel 120"}},
        {-1e308, {"wheel -12000", "wheel 120"}},
        {std::numeric_limits<double>::infinity(), {"wheel 120"}},
        {std::numeric_limits<double>::quiet_NaN(), {"wheel 120"}},
        {250.5, {"wheel 12000", "wheel 120"}},
    };
    for (const auto& c : cases) {
        InputState fresh;
        api.clear();
        injector.scroll(fresh, std::nullopt, c.dy, 0);
        injector.scroll(fresh, std::nullopt, 1, 0);
        EXPECT_EQ(api.calls(), c.expected) << c.dy;
        EXPECT_TRUE(std::isfinite(fresh.vertical));
    }
    // An accumulator that is not finite any more starts again from nothing.
    InputState broken;
    broken.horizontal = std::numeric_limits<double>::infinity();
    api.clear();
    injector.scroll(broken, std::nullopt, 0, 1);
    EXPECT_EQ(api.calls(), Calls{"hwheel 120"});
}

TEST_F(InputInjection, RelativeMovesAreRounded) {
    injector.relative_move(0, 0);
    injector.relative_move(0.4, -0.6);
    injector.relative_move(2.5, -2.5);
    injector.relative_move(1e12, -1e12);
    EXPECT_EQ(api.calls(), (Calls{"move 0 -1", "move 3 -3", "move 2147483647 -2147483648"}));
}

TEST_F(InputInjection, KeyNamesAndKeys) {
    const std::pair<const char*, std::optional<std::uint16_t>> names[] = {
        {"up", 0x26},        {"down", 0x28},          {"left", 0x25},          {"right", 0x27},
        {"enter", 0x0D},     {"esc", 0x1B},           {"tab", 0x09},           {"delete", 0x2E},
        {"backspace", 0x08}, {"Enter", std::nullopt}, {"space", std::nullopt}, {"", std::nullopt},
    };
    for (auto [name, vk] : names)
        EXPECT_EQ(key_name_to_vk(name), vk) << name;
    run(injector.press_key(0x0D));
    EXPECT_EQ(api.calls(), (Calls{"key 13 down", "key 13 up"}));
}

TEST_F(InputInjection, TextIsTypedCharacterByCharacter) {
    run(injector.type_text("a中😀"));
    EXPECT_EQ(api.calls(), (Calls{"char 97 down", "char 97 up", "char 20013 down", "char 20013 up",
                                  "char 128512 down", "char 128512 up"}));
    api.clear();
    run(injector.type_text(""));
    EXPECT_TRUE(api.calls().empty());
}

TEST_F(InputInjection, OneTextTypesAtMostItsCap) {
    run(injector.type_text(std::string(kMaxTypedCharacters + 1000, 'a') + "中"));
    auto calls = api.calls();
    EXPECT_EQ(calls.size(), 2 * kMaxTypedCharacters);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "char 20013 down"), 0);
}

TEST_F(InputInjection, KeysGoOnlyToTheFocusedMainWindow) {
    struct Case {
        const char* name;
        bool grants; // the focus request is honoured
        Calls expected;
    };
    const Case cases[] = {
        {"focused first", true, {"focus 7", "key 13 down", "key 13 up", "char 120 down",
                                 "char 120 up"}},
        {"focus refused", false, {"focus 7", "focus 7"}},
    };
    for (const auto& c : cases) {
        api.clear();
        api.focused = false;
        api.focus_grants = c.grants;
        run(injector.press_key(0x0D));
        run(injector.type_text("x"));
        EXPECT_EQ(api.calls(), c.expected) << c.name;
    }
    // A middle drag holds Space, so it starts only with the focus too.
    api.clear();
    run(injector.middle_drag_start(state));
    EXPECT_EQ(api.calls(), Calls{"focus 7"});
    EXPECT_FALSE(state.middle_drag);
}

TEST_F(InputInjection, FocusTargetsTheMainWindow) {
    injector.focus_window();
    EXPECT_EQ(api.calls(), Calls{"focus 7"});
}

TEST(ReleaseHeldLeft, RacingCallersSendOneRelease) {
    for (int round = 0; round < 50; ++round) {
        RecordingInput a, b;
        a.refuse = b.refuse = true;
        std::atomic<bool> held{true};
        std::thread t1([&] { release_held_left(held, a); });
        std::thread t2([&] { release_held_left(held, b); });
        t1.join();
        t2.join();
        EXPECT_EQ(a.calls().size() + b.calls().size(), 1u);
    }
}

// Gestures on a real X server arrive at the window they aim at.
class InputInjectionOnX : public kelbo::test::XvfbTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XvfbTest::SetUp());
        input_ = std::make_unique<platform::X11Input>(server_->display());
        window_ = client_->create_window(200, 100, 400, 200, 0x404040,
                                         ButtonPressMask | ButtonReleaseMask | KeyPressMask |
                                             KeyReleaseMask | FocusChangeMask);
        injector_ = std::make_unique<InputInjector>(window_, left_held_, *input_);
    }
    void TearDown() override {
        injector_.reset();
        input_.reset();
        client_.reset();
    }
    std::optional<XEvent> next(int type) {
        return client_->wait_event([&](const XEvent& e) { return e.type == type; });
    }

    std::unique_ptr<platform::X11Input> input_;
    Window window_ = 0;
    std::atomic<bool> left_held_{false};
    std::unique_ptr<InputInjector> injector_;
};

TEST_F(InputInjectionOnX, ClickAtAPositionOfTheWindow) {
    run(injector_->click(Position{0.25, 1}));
    auto press = next(ButtonPress);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->xbutton.window, window_);
    EXPECT_EQ(press->xbutton.button, 1u);
    EXPECT_EQ(press->xbutton.x, 100);
    EXPECT_EQ(press->xbutton.y, 199);
    ASSERT_TRUE(next(ButtonRelease));
    EXPECT_EQ(client_->pointer(), (std::pair{300, 299}));
}

TEST_F(InputInjectionOnX, ScrollAtAPositionTurnsTheWheel) {
    InputState state;
    injector_->scroll(state, Position{0, 0}, -1, 0);
    auto press = next(ButtonPress);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->xbutton.button, 5u);
    EXPECT_EQ(press->xbutton.x, 0);
    EXPECT_EQ(press->xbutton.y, 0);
}

TEST_F(InputInjectionOnX, FocusThenKeysAndText) {
    injector_->focus_window();
    ASSERT_TRUE(client_->wait_event(
        [&](const XEvent& e) { return e.type == FocusIn && e.xfocus.window == window_; }));
    run(injector_->press_key(*key_name_to_vk("enter")));
    run(injector_->type_text("hé"));
    std::vector<KeySym> pressed;
    while (pressed.size() < 3) {
        auto press = next(KeyPress);
        ASSERT_TRUE(press);
        XKeyEvent key = press->xkey;
        pressed.push_back(XLookupKeysym(&key, 0));
    }
    EXPECT_EQ(pressed, (std::vector<KeySym>{XK_Return, XK_h, XK_eacute}));
}

TEST_F(InputInjectionOnX, KeysNeverReachAnotherFocusedWindow) {
    // A terminal-like window of someone else's holds the keyboard.
    Window other = client_->create_window(700, 100, 200, 200, 0x202020,
                                          KeyPressMask | FocusChangeMask);
    XSetInputFocus(client_->get(), other, RevertToParent, CurrentTime);
    XSync(client_->get(), False);
    run(injector_->type_text("ls\n"));
    std::vector<std::pair<Window, KeySym>> pressed;
    while (pressed.size() < 3) {
        auto press = next(KeyPress);
        ASSERT_TRUE(press);
        XKeyEvent key = press->xkey;
        pressed.emplace_back(press->xkey.window, XLookupKeysym(&key, 0));
    }
    // The main window was given the focus first, and got every key.
    EXPECT_EQ(pressed, (std::vector<std::pair<Window, KeySym>>{
                           {window_, XK_l}, {window_, XK_s}, {window_, XK_Return}}));
}

TEST_F(InputInjectionOnX, PointerCommandsAreDroppedWhileTheWindowIsHidden) {
    // Another window lies under where the hidden window was.
    Window below = client_->create_window(150, 50, 600, 400, 0x202020,
                                          ButtonPressMask | PointerMotionMask);
    XUnmapWindow(client_->get(), window_);
    XSync(client_->get(), False);
    run(injector_->click(Position{0.5, 0.5}));
    InputState state;
    injector_->scroll(state, Position{0.5, 0.5}, 1, 0);
    injector_->relative_move(40, 40);
    // A marker press at the other window tells that nothing came before it.
    ASSERT_TRUE(input_->set_cursor_pos(160, 60));
    ASSERT_TRUE(input_->mouse_button(MouseButton::right, true));
    ASSERT_TRUE(input_->mouse_button(MouseButton::right, false));
    auto first = client_->wait_event([&](const XEvent& e) { return e.type == ButtonPress; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->xbutton.window, below);
    EXPECT_EQ(first->xbutton.button, 3u);
}

} // namespace
