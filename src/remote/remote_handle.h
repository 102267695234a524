#pragma once
// The remote desktop session as the command table sees it: a handle that lives for the process
// and the three commands. Sessions run on the handle's own asio thread, started by the first
// start and ended with the handle.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "remote/relay_host_session.h"
#include "remote/remote_state.h"

namespace kelbo::remote {

class RemoteRuntime;
struct SessionCounter;

class RemoteHandle {
  public:
    explicit RemoteHandle(RemoteSettings settings = {},
                          platform::WindowCaptureApi& capture = platform::system_window_capture(),
                          platform::InputApi& input = platform::system_input());
    // Stops a running session, gives the sessions still winding down a moment to end, then ends
    // the thread; what is still running then is dropped.
    ~RemoteHandle();
    RemoteHandle(const RemoteHandle&) = delete;
    RemoteHandle& operator=(const RemoteHandle&) = delete;

    // Session tasks that have not ended yet, stopped ones winding down included.
    std::size_t sessions_running() const;
    RemoteState& state() { return *state_; }

  private:
    friend Status remote_start(RemoteHandle&, EventSink, std::string_view, std::string_view,
                               std::optional<unsigned long>);
    friend void remote_stop(RemoteHandle&);

    const RemoteSettings settings_;
    platform::WindowCaptureApi& capture_;
    platform::InputApi& input_;
    SharedRemoteState state_;
    std::shared_ptr<SessionCounter> sessions_;
    std::mutex runtime_mutex_;
    std::unique_ptr<RemoteRuntime> runtime_;
};

// The status snapshot the page polls: {"running","connected","mode","lastError"}.
RemoteStatus remote_status(RemoteHandle& handle);

// Checks, in this order, the trimmed ticket (1 to 512 bytes: "中继凭证无效，请刷新配对码"), the
// trimmed device id (8 to 64 bytes: "设备标识无效"), the shipped ffmpeg (the lookup's text) and
// the main window (none or 0: "主窗口不可用，无法启动远程控制"); then stops a running session and
// starts a new one with a fresh token. Answers before the relay is reached. `emit` carries the
// page requests of the phone ("remote-set-tool", "remote-open-cloud", "remote-open-assets").
Status remote_start(RemoteHandle& handle, EventSink emit, std::string_view ticket,
                    std::string_view device_id, std::optional<unsigned long> main_window);

// Stops the running session, if any (without waiting for it), and releases a left button the
// phone still holds down. Never fails.
void remote_stop(RemoteHandle& handle);

} // namespace kelbo::remote
