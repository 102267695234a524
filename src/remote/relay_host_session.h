#pragma once
// The session with the relay's host endpoint: the phone watches the main window through it (as
// H.264 access units, or single JPEG pictures) and drives it (pointer and keyboard input, page
// requests, stream control). The session reconnects after every failure or loss until its stop
// signal fires; the capture and the status ticker live across reconnects, an encoder for one
// connection at most.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/blocking_pool.h"
#include "common/stop_signal.h"
#include "platform/native_window.h"
#include "platform/x11_capture.h"
#include "platform/x11_input.h"
#include "remote/h264_encoder.h"
#include "remote/remote_state.h"
#include "remote/session_relay_url.h"

namespace kelbo::remote {

// Emits an app event to the page; a payload of null means none. Failures are the emitter's own
// business: the session ignores them.
using EventSink = std::function<void(const std::string& event, const nlohmann::json& payload)>;

struct RemoteSettings {
    std::string relay_base = std::string(kDefaultRelayBase);
    // Resolution, TCP, TLS and the WebSocket handshake together.
    std::chrono::milliseconds connect_limit{10000};
    std::chrono::milliseconds reconnect_wait{3000};
    // A relay silent this long (our pings unanswered) is taken for gone.
    std::chrono::milliseconds idle_limit{30000};
    // A relay that takes in none of a message's bytes this long is taken for gone.
    std::chrono::milliseconds send_stall_limit{15000};
    // Access units not yet taken by the relay, as time at the stream's bit rate, beyond which
    // the queued ones are dropped and the stream starts again at a key frame: on an uplink
    // slower than the bit rate the picture would otherwise fall behind without limit.
    std::chrono::milliseconds backlog_limit{500};
};

// What the session needs of the desktop; the system's own outside tests.
struct SessionDesktop {
    platform::WindowCaptureApi* capture = nullptr;
    platform::InputApi* input = nullptr;
    BlockingPool* blocking = nullptr; // runs the capture's stop
};

struct SessionInputs {
    EventSink emit;
    std::string ticket; // trimmed, 1 to 512 bytes
    SharedRemoteState state;
    std::uint64_t token = 0;
    platform::NativeWindow window = 0;
    StopReceiver stop;
    RemoteSettings settings;
    SessionDesktop desktop;
};

// (video width, bit rate) of a quality level: "hd", "smooth", anything else the default.
EncoderQuality quality_preset(std::string_view level);

// The session task; it records its progress in the state and ends when the stop signal fires
// (or at once when ffmpeg is missing).
boost::asio::awaitable<void> run_remote_session(SessionInputs inputs);

} // namespace kelbo::remote
