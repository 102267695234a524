#include "remote/remote_state.h"

namespace kelbo::remote {

RemoteStatus remote_status_snapshot(RemoteState& state) {
    std::lock_guard lock(state.mutex);
    return RemoteStatus{state.running, state.connected, state.jpeg ? "jpeg" : "h264",
                        state.last_error};
}

nlohmann::ordered_json remote_status_json(const RemoteStatus& status) {
    nlohmann::ordered_json out;
    out["running"] = status.running;
    out["connected"] = status.connected;
    out["mode"] = status.mode;
    out["lastError"] = status.last_error ? nlohmann::ordered_json(*status.last_error)
                                         : nlohmann::ordered_json(nullptr);
    return out;
}

namespace {

template <class Change> void when_current(RemoteState& state, std::uint64_t token, Change change) {
    std::lock_guard lock(state.mutex);
    if (state.token == token)
        change();
}

} // namespace

void session_set_error(RemoteState& state, std::uint64_t token, std::optional<std::string> text) {
    when_current(state, token, [&] { state.last_error = std::move(text); });
}

void session_clear_error(RemoteState& state, std::uint64_t token, std::string_view prefix) {
    when_current(state, token, [&] {
        if (state.last_error && std::string_view(*state.last_error).starts_with(prefix))
            state.last_error.reset();
    });
}

void session_reset_link(RemoteState& state, std::uint64_t token) {
    std::optional<StopSender> dropped;
    when_current(state, token, [&] {
        state.running = false;
        state.connected = false;
        dropped = std::move(state.sender);
        state.sender.reset();
    });
}

void session_set_jpeg_mode(RemoteState& state, std::uint64_t token, bool jpeg) {
    when_current(state, token, [&] { state.jpeg = jpeg; });
}

void session_set_connected(RemoteState& state, std::uint64_t token, bool connected) {
    when_current(state, token, [&] { state.connected = connected; });
}

void session_link_open(RemoteState& state, std::uint64_t token) {
    when_current(state, token, [&] {
        state.connected = true;
        state.last_error.reset();
        state.jpeg = false;
    });
}

boost::asio::awaitable<bool> wait_unless_stopped(StopReceiver stop,
                                                 std::chrono::steady_clock::duration duration) {
    co_return co_await cancellable_wait(std::move(stop), duration);
}

} // namespace kelbo::remote
