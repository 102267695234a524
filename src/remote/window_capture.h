#pragma once
// The latest picture of the main window and the capture that keeps it current. There is no
// queue: a new picture replaces the previous one, and slower readers simply see fewer pictures.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/native_window.h"
#include "platform/x11_capture.h"

namespace kelbo::remote {

// One picture: rows from top to bottom, each exactly width × 4 bytes (blue, green, red, alpha),
// shared and never changed once published.
struct Frame {
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    std::uint64_t sequence = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Empty until the first picture arrives, never emptied afterwards. The lock is held only to swap
// a frame in or to copy one out (a reference and three numbers), never while pixels are used.
class LatestFrame {
  public:
    void publish(Frame frame);
    std::optional<Frame> get() const;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size() const;

  private:
    mutable std::mutex mutex_;
    std::optional<Frame> frame_;
};

// The capture state the status ticker watches: set when the captured window went away. A capture
// that could not start leaves a flag that is never set.
using CaptureEnded = std::shared_ptr<std::atomic<bool>>;

inline CaptureEnded make_capture_ended() {
    return std::make_shared<std::atomic<bool>>(false);
}

// What a started capture leaves with the session until its end.
struct WindowCapture {
    CaptureEnded ended;
    std::unique_ptr<platform::CaptureControl> control;
};

// The frame handler's own state, kept on the capture thread.
struct FrameHandlerState {
    std::shared_ptr<LatestFrame> latest;
    CaptureEnded ended;
    std::uint64_t counter = 0;
};

// Starts capturing `window` into `latest`, first with the cursor drawn and no border, then, when
// that is refused, with the system's defaults. Fails with "启动窗口采集失败：{}" and the second
// attempt's text.
Result<WindowCapture>
start_window_capture(platform::NativeWindow window, std::shared_ptr<LatestFrame> latest,
                     platform::WindowCaptureApi& api = platform::system_window_capture());

// Ends the capture thread and waits for it: blocking, so the session runs it on the blocking
// pool. Cannot fail; the handle is empty afterwards.
void stop_window_capture(WindowCapture& capture);

// Publishes one picture into the state's LatestFrame, without row padding, numbered by the
// capture's own counter. A picture whose rows do not fit its pitch is refused.
Result<void> handle_captured_frame(FrameHandlerState& state,
                                   const platform::CapturedPicture& picture);

// The size announced to the phone: the latest frame's, else the window's client area, else
// 1280 × 720.
std::pair<std::uint32_t, std::uint32_t>
capture_size(platform::NativeWindow window, const LatestFrame& latest,
             platform::WindowCaptureApi& api = platform::system_window_capture());

// True when the window is set and minimised (for the status ticker's waiting text).
bool window_minimized(platform::NativeWindow window,
                      platform::WindowCaptureApi& api = platform::system_window_capture());

} // namespace kelbo::remote
