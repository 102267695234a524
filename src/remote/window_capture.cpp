#include "remote/window_capture.h"

#include <cstring>

#include "common/text_format.h"
#include "remote/capture_texts.h"

namespace kelbo::remote {

void LatestFrame::publish(Frame frame) {
    std::lock_guard lock(mutex_);
    // The previous bytes are freed when the last reader holding them lets go.
    frame_ = std::move(frame);
}

std::optional<Frame> LatestFrame::get() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> LatestFrame::size() const {
    std::lock_guard lock(mutex_);
    if (!frame_)
        return std::nullopt;
    return std::pair{frame_->width, frame_->height};
}

Result<void> handle_captured_frame(FrameHandlerState& state,
                                   const platform::CapturedPicture& picture) {
    const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * 4;
    if (!picture.pixels || picture.width == 0 || picture.height == 0 ||
        picture.row_pitch < row_bytes)
        return fail("invalid picture");
    const std::size_t height = picture.height;
    std::vector<std::uint8_t> bytes;
    if (picture.row_pitch == row_bytes) {
        bytes.assign(picture.pixels, picture.pixels + height * row_bytes);
    } else {
        bytes.resize(height * row_bytes);
        for (std::size_t row = 0; row < height; ++row)
            std::memcpy(bytes.data() + row * row_bytes, picture.pixels + row * picture.row_pitch,
                        row_bytes);
    }
    state.counter += 1;
    state.latest->publish(Frame{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                                state.counter, picture.width, picture.height});
    return {};
}

Result<WindowCapture> start_window_capture(platform::NativeWindow window,
                                           std::shared_ptr<LatestFrame> latest,
                                           platform::WindowCaptureApi& api) {
    auto ended = make_capture_ended();
    auto attempt = [&](const platform::CaptureOptions& options) {
        auto state = std::make_shared<FrameHandlerState>(FrameHandlerState{latest, ended, 0});
        return api.start(
            window, options,
            [state](const platform::CapturedPicture& picture) {
                return handle_captured_frame(*state, picture);
            },
            [ended] { ended->store(true); });
    };
    auto control = attempt({.cursor = true, .border = false});
    if (!control)
        control = attempt({});
    if (!control)
        return fail(format_text(texts::kCaptureStartFailed, control.error()));
    return WindowCapture{ended, std::move(*control)};
}

void stop_window_capture(WindowCapture& capture) {
    if (capture.control) {
        capture.control->stop();
        capture.control.reset();
    }
}

std::pair<std::uint32_t, std::uint32_t> capture_size(platform::NativeWindow window,
                                                     const LatestFrame& latest,
                                                     platform::WindowCaptureApi& api) {
    if (auto size = latest.size())
        return *size;
    if (window != 0) {
        if (auto area = api.client_area(window); area && area->width > 0 && area->height > 0)
            return {static_cast<std::uint32_t>(area->width),
                    static_cast<std::uint32_t>(area->height)};
    }
    return {1280, 720};
}

bool window_minimized(platform::NativeWindow window, platform::WindowCaptureApi& api) {
    return window != 0 && api.is_minimized(window);
}

} // namespace kelbo::remote
