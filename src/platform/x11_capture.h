#pragma once
// Capturing one window's pictures on a thread of the capture's own. The caller hands in a frame
// handler and a closed handler; the capture calls them on its thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/native_window.h"

namespace kelbo::platform {

// One picture as the capture holds it, valid only during the frame handler's call: rows from
// top to bottom, `row_pitch` bytes apart, each pixel blue, green, red, alpha (alpha 255).
struct CapturedPicture {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t row_pitch = 0;
};

// A setting left empty is the system's default.
struct CaptureOptions {
    std::optional<bool> cursor; // draw the mouse cursor into the pictures
    std::optional<bool> border; // draw a border around the captured window
};

// A failed frame handler ends the capture (the closed handler is not called).
using FrameHandler = std::function<Result<void>(const CapturedPicture&)>;
// Called once, when the captured window goes away; the capture then ends.
using ClosedHandler = std::function<void()>;

// The running capture thread.
class CaptureControl {
  public:
    virtual ~CaptureControl() = default;
    // Sets the halt flag, wakes the thread and joins it; blocks. Harmless once the thread ended.
    virtual void stop() = 0;
};

class WindowCaptureApi {
  public:
    virtual ~WindowCaptureApi() = default;
    // Checks the window and the settings and starts the capture thread; the error is the
    // capture system's text.
    virtual Result<std::unique_ptr<CaptureControl>> start(NativeWindow window,
                                                          const CaptureOptions& options,
                                                          FrameHandler on_frame,
                                                          ClosedHandler on_closed) = 0;
    // The window's client area, or nothing when it cannot be read or is empty (minimised).
    virtual std::optional<ClientArea> client_area(NativeWindow window) = 0;
    // True when the window exists and its window manager shows it minimised.
    virtual bool is_minimized(NativeWindow window) = 0;
};

// X11 capture through MIT-SHM (plain GetImage when the server has no shared memory for us),
// taking a picture of the window every `interval_ms` while it is viewable; the cursor is drawn
// with XFixes. `display_name` empty: $DISPLAY.
class X11WindowCapture final : public WindowCaptureApi {
  public:
    explicit X11WindowCapture(std::string display_name = {}, int interval_ms = 50);
    Result<std::unique_ptr<CaptureControl>> start(NativeWindow window,
                                                  const CaptureOptions& options,
                                                  FrameHandler on_frame,
                                                  ClosedHandler on_closed) override;
    std::optional<ClientArea> client_area(NativeWindow window) override;
    bool is_minimized(NativeWindow window) override;

  private:
    std::string display_name_;
    int interval_ms_;
};

// The process's capture, on $DISPLAY.
WindowCaptureApi& system_window_capture();

} // namespace kelbo::platform
