#pragma once
// Injecting pointer and keyboard input into the desktop on the phone's behalf, and bringing a
// window to the front. Every call answers the input system's error text when it could not be
// made (no display, missing extension); callers that treat input as best effort ignore it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/result.h"
#include "platform/native_window.h"

namespace kelbo::platform {

namespace x11 {
class Connection;
}

enum class MouseButton { left, right };

// Windows virtual-key codes, the names the remote keys are given in.
inline constexpr std::uint16_t kVkBack = 0x08;
inline constexpr std::uint16_t kVkTab = 0x09;
inline constexpr std::uint16_t kVkReturn = 0x0D;
inline constexpr std::uint16_t kVkEscape = 0x1B;
inline constexpr std::uint16_t kVkSpace = 0x20;
inline constexpr std::uint16_t kVkLeft = 0x25;
inline constexpr std::uint16_t kVkUp = 0x26;
inline constexpr std::uint16_t kVkRight = 0x27;
inline constexpr std::uint16_t kVkDown = 0x28;
inline constexpr std::uint16_t kVkDelete = 0x2E;

// One wheel notch, in wheel units.
inline constexpr std::int32_t kWheelDelta = 120;

class InputApi {
  public:
    virtual ~InputApi() = default;
    // Press or release at the current pointer position.
    virtual Result<void> mouse_button(MouseButton button, bool down) = 0;
    // `data` in wheel units: positive is forward (away from the user) or, horizontally, right.
    virtual Result<void> mouse_wheel(bool horizontal, std::int32_t data) = 0;
    // A relative move, subject to the pointer acceleration.
    virtual Result<void> move_relative(std::int32_t dx, std::int32_t dy) = 0;
    // Places the pointer at screen coordinates.
    virtual Result<void> set_cursor_pos(std::int32_t x, std::int32_t y) = 0;
    virtual Result<void> key(std::uint16_t virtual_key, bool down) = 0;
    // One character, whatever the keyboard layout holds.
    virtual Result<void> unicode_key(char32_t character, bool down) = 0;
    // Restores the window when it is minimised and makes it the active window.
    virtual Result<void> focus_window(NativeWindow window) = 0;
    // The window's client area, or nothing when it cannot be read or is empty (minimised).
    virtual std::optional<ClientArea> client_area(NativeWindow window) = 0;
    // The primary screen's size, or nothing when it cannot be read.
    virtual std::optional<std::pair<std::int32_t, std::int32_t>> screen_size() = 0;
    // True while the keyboard focus is on the window or inside it; false when it cannot be read.
    virtual bool has_focus(NativeWindow window) = 0;
    // True while the window is shown on the screen (mapped, not minimised); false when it
    // cannot be read.
    virtual bool is_viewable(NativeWindow window) = 0;
};

// XTest events and EWMH requests on a connection of its own, opened at first use (and again
// after a failed open). Safe to call from several threads. `display_name` empty: $DISPLAY.
class X11Input final : public InputApi {
  public:
    explicit X11Input(std::string display_name = {});
    ~X11Input() override;

    Result<void> mouse_button(MouseButton button, bool down) override;
    Result<void> mouse_wheel(bool horizontal, std::int32_t data) override;
    Result<void> move_relative(std::int32_t dx, std::int32_t dy) override;
    Result<void> set_cursor_pos(std::int32_t x, std::int32_t y) override;
    Result<void> key(std::uint16_t virtual_key, bool down) override;
    Result<void> unicode_key(char32_t character, bool down) override;
    Result<void> focus_window(NativeWindow window) override;
    std::optional<ClientArea> client_area(NativeWindow window) override;
    std::optional<std::pair<std::int32_t, std::int32_t>> screen_size() override;
    bool has_focus(NativeWindow window) override;
    bool is_viewable(NativeWindow window) override;

  private:
    struct State;
    Result<State*> ready();
    Result<void> press_keysym(unsigned long keysym, bool down);

    std::string display_name_;
    std::mutex mutex_;
    std::unique_ptr<State> state_;
};

// The process's input, on $DISPLAY.
InputApi& system_input();

} // namespace kelbo::platform
