#include "remote/status_ticker.h"

#include <chrono>

#include "common/text_format.h"
#include "remote/encoder_texts.h"

namespace kelbo::remote {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kTickerPeriod{500};
constexpr std::chrono::milliseconds kFirstPictureGrace{2500};

} // namespace

boost::asio::awaitable<void> capture_status_ticker(StatusTickerInputs inputs) {
    const auto start = Clock::now();
    auto next = start;
    for (;;) {
        auto wait = next - Clock::now();
        if (co_await cancellable_wait(inputs.stop, std::max(wait, Clock::duration::zero())))
            co_return;
        auto now = Clock::now();
        if (!inputs.frame_arrived()) {
            if (now - start > kFirstPictureGrace)
                inputs.set_error(format_text(texts::kUnavailableBecause, texts::kPictureUnavailable,
                                             inputs.window_minimized()
                                                 ? texts::kWindowMinimized
                                                 : texts::kWaitingForFirstPicture));
        } else {
            inputs.clear_error_with_prefix(texts::kPictureUnavailable);
        }
        if (inputs.capture_ended && inputs.capture_ended->load())
            inputs.set_error(format_text(texts::kCaptureEnded, texts::kPictureUnavailable));

        // A late tick is delivered once; the one after it falls back onto the period's grid.
        next += kTickerPeriod;
        if (next < now)
            next += (now - next) / kTickerPeriod * kTickerPeriod;
    }
}

} // namespace kelbo::remote
