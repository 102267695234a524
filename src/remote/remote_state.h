#pragma once
// What the remote commands and the session tasks share: the status the page polls, the current
// session's token and stop sender, and the flag of a left button the phone holds down. A session
// writes the status only through the token-checked updates below, so a session that has been
// replaced or stopped, but is still winding down, changes nothing the page sees.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/stop_signal.h"

namespace kelbo::remote {

struct RemoteState {
    std::mutex mutex; // held only to read or write the fields below, never across a wait
    std::optional<std::string> last_error;
    std::uint64_t token = 0;
    std::optional<StopSender> sender;
    bool running = false;
    bool connected = false;
    bool jpeg = false;

    // Outside the mutex: the input injection flips it on every button change, and the stop
    // command releases a held button by exchanging it.
    std::atomic<bool> left_held{false};
};

using SharedRemoteState = std::shared_ptr<RemoteState>;

struct RemoteStatus {
    bool running = false;
    bool connected = false;
    std::string mode = "h264"; // "jpeg" while single JPEG pictures are streamed
    std::optional<std::string> last_error;
    bool operator==(const RemoteStatus&) const = default;
};

RemoteStatus remote_status_snapshot(RemoteState& state);

// {"running":…,"connected":…,"mode":…,"lastError":… or null}, keys in this order.
nlohmann::ordered_json remote_status_json(const RemoteStatus& status);

// Token-checked updates: each changes the state only while `token` is the current one.
void session_set_error(RemoteState& state, std::uint64_t token, std::optional<std::string> text);
// Clears the last error when it begins with `prefix`.
void session_clear_error(RemoteState& state, std::uint64_t token, std::string_view prefix);
// Running and connected false, the stored stop sender dropped.
void session_reset_link(RemoteState& state, std::uint64_t token);
void session_set_jpeg_mode(RemoteState& state, std::uint64_t token, bool jpeg);
void session_set_connected(RemoteState& state, std::uint64_t token, bool connected);
// A relay connection is open and announced: connected, no last error, H.264 mode.
void session_link_open(RemoteState& state, std::uint64_t token);

// Sleeps for `duration` unless the session's signal fires first. True means stop: the signal
// fired, its sender is gone, or the flag is set when the sleep ends.
boost::asio::awaitable<bool> wait_unless_stopped(StopReceiver stop,
                                                 std::chrono::steady_clock::duration duration);

} // namespace kelbo::remote
