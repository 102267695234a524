#pragma once
// The task that runs for the whole remote session and says in the last error why no picture can
// be shown: none has arrived yet (the window may be minimized), or the capture has ended.
#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "common/stop_signal.h"
#include "remote/h264_encoder.h"

namespace kelbo::remote {

struct StatusTickerInputs {
    ErrorSink set_error;
    // Clears the last error when it begins with the prefix (token-checked by the caller).
    std::function<void(std::string_view prefix)> clear_error_with_prefix;
    // True once a picture has been stored (a stored frame with a counter above 0).
    std::function<bool()> frame_arrived;
    // True when the main window is known and minimized.
    std::function<bool()> window_minimized;
    // Set when the captured window went away; never set when the capture could not start.
    std::shared_ptr<const std::atomic<bool>> capture_ended;
    StopReceiver stop;
};

// Every 500 ms from its start until the signal fires: after 2.5 s without a picture it records
// "窗口画面暂不可采集：等待首帧…" (or the minimized text); once pictures come, it clears such a
// text; while the capture has ended it records the capture-ended text.
boost::asio::awaitable<void> capture_status_ticker(StatusTickerInputs inputs);

} // namespace kelbo::remote
