#include "remote/input_injection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/utf8.h"

namespace kelbo::remote {

namespace {

using platform::MouseButton;

// Rounds halves away from zero and saturates; NaN gives 0.
std::int32_t round_saturated(double v) {
    if (std::isnan(v))
        return 0;
    double r = std::round(v);
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

std::int32_t truncate_saturated(double v) {
    if (std::isnan(v))
        return 0;
    double t = std::trunc(v);
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The pixel of an extent that a fraction names; 1 is the last pixel, not the one after it.
std::int32_t pixel_of(double fraction, std::int32_t extent) {
    std::int32_t p = round_saturated(fraction * extent);
    return std::clamp(p, 0, extent - 1);
}

boost::asio::awaitable<void> wait_ms(int ms) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    std::chrono::milliseconds(ms));
    co_await timer.async_wait(boost::asio::use_awaitable);
}

// How long a window brought forward has to take the keyboard focus.
constexpr auto kFocusWait = std::chrono::milliseconds(300);
constexpr auto kFocusPoll = std::chrono::milliseconds(10);

// Sends the whole notches gathered in `accumulator`, keeping the remainder. The amount is
// bounded, so the remainder stays a finite fraction of a notch whatever the phone sends.
void wheel_axis(platform::InputApi& api, double& accumulator, double notches, bool horizontal) {
    if (!std::isfinite(notches))
        notches = 0;
    notches = std::clamp(notches, -kMaxScrollNotches, kMaxScrollNotches);
    if (!std::isfinite(accumulator))
        accumulator = 0;
    accumulator += notches * platform::kWheelDelta;
    std::int32_t n = truncate_saturated(accumulator / platform::kWheelDelta);
    if (n == 0)
        return;
    accumulator -= static_cast<double>(n) * platform::kWheelDelta;
    (void)api.mouse_wheel(horizontal,
                          saturate(static_cast<std::int64_t>(n) * platform::kWheelDelta));
}

} // namespace

std::optional<std::uint16_t> key_name_to_vk(std::string_view name) {
    struct Entry {
        std::string_view name;
        std::uint16_t vk;
    };
    static constexpr Entry kKeys[] = {
        {"up", platform::kVkUp},          {"down", platform::kVkDown},
        {"left", platform::kVkLeft},      {"right", platform::kVkRight},
        {"enter", platform::kVkReturn},   {"esc", platform::kVkEscape},
        {"tab", platform::kVkTab},        {"delete", platform::kVkDelete},
        {"backspace", platform::kVkBack},
    };
    for (const auto& key : kKeys)
        if (key.name == name)
            return key.vk;
    return std::nullopt;
}

InputInjector::InputInjector(platform::NativeWindow window, std::atomic<bool>& left_held,
                             platform::InputApi& api)
    : window_(window), left_held_(left_held), api_(api) {}

bool InputInjector::pointer_allowed() {
    return window_ != 0 && api_.is_viewable(window_);
}

boost::asio::awaitable<bool> InputInjector::keyboard_allowed() {
    if (window_ == 0)
        co_return false;
    if (api_.has_focus(window_))
        co_return true;
    (void)api_.focus_window(window_);
    const auto deadline = std::chrono::steady_clock::now() + kFocusWait;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    while (std::chrono::steady_clock::now() < deadline) {
        if (api_.has_focus(window_))
            co_return true;
        timer.expires_after(kFocusPoll);
        boost::system::error_code ignored;
        co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    }
    co_return api_.has_focus(window_);
}

void InputInjector::move_cursor_normalized(double nx, double ny) {
    if (!pointer_allowed())
        return;
    nx = std::clamp(std::isnan(nx) ? 0.0 : nx, 0.0, 1.0);
    ny = std::clamp(std::isnan(ny) ? 0.0 : ny, 0.0, 1.0);
    if (window_ != 0) {
        if (auto area = api_.client_area(window_); area && area->width > 0 && area->height > 0) {
            std::int64_t x = area->x + static_cast<std::int64_t>(pixel_of(nx, area->width));
            std::int64_t y = area->y + static_cast<std::int64_t>(pixel_of(ny, area->height));
            (void)api_.set_cursor_pos(saturate(x), saturate(y));
            return;
        }
    }
    // No window to aim at (minimised, gone): the whole screen.
    auto [width, height] = api_.screen_size().value_or(std::pair{1920, 1080});
    (void)api_.set_cursor_pos(pixel_of(nx, width), pixel_of(ny, height));
}

void InputInjector::left_press() {
    if (!pointer_allowed())
        return;
    if (!left_held_.exchange(true))
        (void)api_.mouse_button(MouseButton::left, true);
}

void InputInjector::left_release() {
    release_held_left();
}

void InputInjector::release_held_left() {
    remote::release_held_left(left_held_, api_);
}

boost::asio::awaitable<void> InputInjector::middle_drag_start(InputState& state) {
    // The Space goes where the keyboard focus is, so the drag starts only inside the window.
    if (!pointer_allowed())
        co_return;
    // Awaited on its own: GCC 12 mishandles a co_await inside a condition.
    const bool focused = co_await keyboard_allowed();
    if (!focused)
        co_return;
    space_key(true);
    state.middle_drag = true;
    co_await wait_ms(15);
    (void)api_.mouse_button(MouseButton::left, true);
}

void InputInjector::middle_drag_end(InputState& state) {
    (void)api_.mouse_button(MouseButton::left, false);
    space_key(false);
    state.middle_drag = false;
}

boost::asio::awaitable<void> InputInjector::click(std::optional<Position> at) {
    release_held_left();
    if (!pointer_allowed())
        co_return;
    if (at) {
        move_cursor_normalized(at->nx, at->ny);
        co_await wait_ms(25);
    }
    (void)api_.mouse_button(MouseButton::left, true);
    co_await wait_ms(25);
    (void)api_.mouse_button(MouseButton::left, false);
    left_held_.store(false);
}

boost::asio::awaitable<void> InputInjector::right_click(std::optional<Position> at) {
    release_held_left();
    if (!pointer_allowed())
        co_return;
    if (at) {
        move_cursor_normalized(at->nx, at->ny);
        co_await wait_ms(25);
    }
    (void)api_.mouse_button(MouseButton::right, true);
    co_await wait_ms(25);
    (void)api_.mouse_button(MouseButton::right, false);
}

void InputInjector::scroll(InputState& state, std::optional<Position> at, double dy, double dx) {
    if (!pointer_allowed())
        return;
    if (at)
        move_cursor_normalized(at->nx, at->ny);
    wheel_axis(api_, state.vertical, dy, false);
    wheel_axis(api_, state.horizontal, dx, true);
}

void InputInjector::relative_move(double dx, double dy) {
    if (dx == 0 && dy == 0)
        return;
    if (!pointer_allowed())
        return;
    (void)api_.move_relative(round_saturated(dx), round_saturated(dy));
}

boost::asio::awaitable<void> InputInjector::press_key(std::uint16_t virtual_key) {
    const bool focused = co_await keyboard_allowed();
    if (!focused)
        co_return;
    (void)api_.key(virtual_key, true);
    (void)api_.key(virtual_key, false);
}

void InputInjector::space_key(bool down) {
    (void)api_.key(platform::kVkSpace, down);
}

boost::asio::awaitable<void> InputInjector::type_text(std::string_view text) {
    if (text.empty())
        co_return;
    const bool focused = co_await keyboard_allowed();
    if (!focused)
        co_return;
    std::size_t pos = 0;
    std::size_t typed = 0;
    while (pos < text.size() && typed++ < kMaxTypedCharacters) {
        char32_t c = U'\uFFFD';
        std::size_t length = 1;
        if (auto cp = platform::decode_utf8_at(text, pos)) {
            c = static_cast<char32_t>(cp->value);
            length = cp->length;
        }
        pos += length;
        (void)api_.unicode_key(c, true);
        (void)api_.unicode_key(c, false);
    }
}

void InputInjector::focus_window() {
    (void)api_.focus_window(window_);
}

void InputInjector::release_middle_drag(InputState& state) {
    if (!state.middle_drag)
        return;
    (void)api_.mouse_button(MouseButton::left, false);
    space_key(false);
}

void InputInjector::release_input(InputState& state) {
    release_middle_drag(state);
    release_held_left();
}

void release_held_left(std::atomic<bool>& left_held, platform::InputApi& api) {
    if (left_held.exchange(false))
        (void)api.mouse_button(MouseButton::left, false);
}

} // namespace kelbo::remote
