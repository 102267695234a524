#pragma once
// The phone's pointer and keyboard, injected into the desktop: positions given as fractions of
// the main window's client area, button presses and timed gestures, wheel notches with their
// fractional remainders carried over, typed text, named keys, and bringing the window forward.
// A middle-button drag is Space held with a left-button drag, which the page's canvases take as
// panning.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "platform/native_window.h"
#include "platform/x11_input.h"

namespace kelbo::remote {

// Fractions of the client width and height; values outside 0..1 are clamped.
struct Position {
    double nx = 0;
    double ny = 0;
};

// Per relay connection, reset when a connection is set up.
struct InputState {
    double vertical = 0;   // wheel units not yet sent
    double horizontal = 0; // wheel units not yet sent
    bool middle_drag = false;
};

// The virtual key of one of the phone's key names ("up", "enter", ...; exact, lower case).
std::optional<std::uint16_t> key_name_to_vk(std::string_view name);

// Most characters one "text" command types; the rest of a longer text is dropped.
inline constexpr std::size_t kMaxTypedCharacters = 4096;
// Most notches one scroll sends on each axis.
inline constexpr double kMaxScrollNotches = 100;

// Input failures are not reported: input the desktop refuses is lost, as on any desktop.
//
// Input stays inside the main window: pointer input (placing, pressing, wheel, relative moves)
// is dropped while the window is not shown, and keys and text are typed only while the window
// has the keyboard focus; the window is brought forward first, and the input is dropped when
// it still has no focus a moment later. Releases always go out, so nothing stays held.
class InputInjector {
  public:
    // `left_held` is the remote handle's flag: true while the phone holds the left button.
    InputInjector(platform::NativeWindow window, std::atomic<bool>& left_held,
                  platform::InputApi& api = platform::system_input());

    void move_cursor_normalized(double nx, double ny);
    // Left down unless the phone already holds it.
    void left_press();
    // Left up only when the phone held it.
    void left_release();
    // Space down, 15 ms, left down.
    boost::asio::awaitable<void> middle_drag_start(InputState& state);
    // Left up, Space up, whether or not a middle drag was in progress.
    void middle_drag_end(InputState& state);
    // A held left button is released first; with a position the cursor is placed there 25 ms
    // before the press; the button is held for 25 ms.
    boost::asio::awaitable<void> click(std::optional<Position> at);
    boost::asio::awaitable<void> right_click(std::optional<Position> at);
    // `dy` and `dx` in notches (a missing one is 0), vertical first.
    void scroll(InputState& state, std::optional<Position> at, double dy, double dx);
    // Nothing when both are 0.
    void relative_move(double dx, double dy);
    boost::asio::awaitable<void> press_key(std::uint16_t virtual_key);
    void space_key(bool down);
    // At most kMaxTypedCharacters characters.
    boost::asio::awaitable<void> type_text(std::string_view text);
    void focus_window();
    // The end of a connection: a middle drag in progress is ended (left up, Space up; the flag
    // keeps its value), then a held left button is released.
    void release_input(InputState& state);
    void release_middle_drag(InputState& state);
    void release_held_left();

  private:
    bool pointer_allowed();
    boost::asio::awaitable<bool> keyboard_allowed();

    platform::NativeWindow window_;
    std::atomic<bool>& left_held_;
    platform::InputApi& api_;
};

// What the remote stop sends for a button the phone still holds: one left up at the current
// pointer position, exactly once however many callers race for it.
void release_held_left(std::atomic<bool>& left_held,
                       platform::InputApi& api = platform::system_input());

} // namespace kelbo::remote
