#pragma once
// The window the remote session shows and drives, and where its client area lies on the screen.
#include <cstdint>

namespace kelbo::platform {

// An X window id on this platform (the toplevel of the main window); 0 names no window.
using NativeWindow = std::uint64_t;

// The client area in screen (root window) coordinates.
struct ClientArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

} // namespace kelbo::platform
