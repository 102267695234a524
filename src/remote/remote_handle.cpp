#include "remote/remote_handle.h"

#include <condition_variable>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "common/blocking_pool.h"
#include "common/io_thread.h"
#include "platform/sidecar_lookup.h"
#include "platform/utf8.h"
#include "remote/input_injection.h"
#include "remote/remote_texts.h"

namespace kelbo::remote {

namespace asio = boost::asio;

namespace {
constexpr std::size_t kTicketMaxBytes = 512;
constexpr std::size_t kDeviceIdMinBytes = 8;
constexpr std::size_t kDeviceIdMaxBytes = 64;
// How long the handle's end waits for stopped sessions to release their capture and helpers.
constexpr auto kWindDownLimit = std::chrono::seconds(2);
} // namespace

struct SessionCounter {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;

    void add() {
        std::lock_guard lock(mutex);
        ++running;
    }
    void done() {
        std::lock_guard lock(mutex);
        --running;
        ended.notify_all();
    }
};

// One io_context on one thread for the sessions and everything they start (encoder tasks,
// status ticker); the capture's stop, which blocks, goes to the pool.
class RemoteRuntime {
  public:
    ~RemoteRuntime() { io_.stop(); }
    asio::any_io_executor executor() { return io_.executor(); }
    BlockingPool& blocking() { return pool_; }

  private:
    IoThread io_;
    // Destroyed before the io_context: a job that never ran still holds the session's timer.
    BlockingPool pool_;
};

RemoteHandle::RemoteHandle(RemoteSettings settings, platform::WindowCaptureApi& capture,
                           platform::InputApi& input)
    : settings_(std::move(settings)), capture_(capture), input_(input),
      state_(std::make_shared<RemoteState>()), sessions_(std::make_shared<SessionCounter>()) {}

RemoteHandle::~RemoteHandle() {
    remote_stop(*this);
    {
        std::unique_lock lock(sessions_->mutex);
        sessions_->ended.wait_for(lock, kWindDownLimit, [&] { return sessions_->running == 0; });
    }
    std::lock_guard lock(runtime_mutex_);
    runtime_.reset();
}

std::size_t RemoteHandle::sessions_running() const {
    std::lock_guard lock(sessions_->mutex);
    return sessions_->running;
}

RemoteStatus remote_status(RemoteHandle& handle) {
    return remote_status_snapshot(handle.state());
}

namespace {
asio::awaitable<void> counted_session(std::shared_ptr<SessionCounter> sessions,
                                      SessionInputs inputs) {
    struct Count {
        SessionCounter& counter;
        ~Count() { counter.done(); }
    } count{*sessions};
    co_await run_remote_session(std::move(inputs));
}
} // namespace

Status remote_start(RemoteHandle& handle, EventSink emit, std::string_view ticket,
                    std::string_view device_id, std::optional<unsigned long> main_window) {
    try {
        const std::string trimmed(platform::trim_unicode_space(ticket));
        if (trimmed.empty() || trimmed.size() > kTicketMaxBytes)
            return fail(std::string(texts::kTicketInvalid));
        // Only checked: the device id is neither kept nor handed to the session.
        const std::string device(platform::trim_unicode_space(device_id));
        if (device.size() < kDeviceIdMinBytes || device.size() > kDeviceIdMaxBytes)
            return fail(std::string(texts::kDeviceIdInvalid));
        // The session looks the helper up again when it starts.
        if (auto found = platform::find_sidecar("ffmpeg"); !found)
            return fail(found.error());
        if (!main_window || *main_window == 0)
            return fail(std::string(texts::kNoMainWindow));

        std::lock_guard runtime_lock(handle.runtime_mutex_);
        if (!handle.runtime_)
            handle.runtime_ = std::make_unique<RemoteRuntime>();

        StopSender sender;
        StopReceiver receiver = sender.receiver();
        std::uint64_t token = 0;
        std::optional<StopSender> previous;
        {
            RemoteState& state = *handle.state_;
            std::lock_guard lock(state.mutex);
            previous = std::move(state.sender);
            state.sender.reset();
            if (previous)
                previous->stop();
            token = ++state.token;
            state.running = true;
            state.connected = false;
            state.last_error.reset();
            state.sender = std::move(sender);
        }
        previous.reset();

        SessionInputs inputs{
            std::move(emit),
            trimmed,
            handle.state_,
            token,
            static_cast<platform::NativeWindow>(*main_window),
            std::move(receiver),
            handle.settings_,
            SessionDesktop{&handle.capture_, &handle.input_, &handle.runtime_->blocking()},
        };
        handle.sessions_->add();
        asio::co_spawn(handle.runtime_->executor(),
                       counted_session(handle.sessions_, std::move(inputs)), asio::detached);
        return {};
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

void remote_stop(RemoteHandle& handle) {
    std::optional<StopSender> previous;
    {
        RemoteState& state = *handle.state_;
        std::lock_guard lock(state.mutex);
        previous = std::move(state.sender);
        state.sender.reset();
        if (previous)
            previous->stop();
        ++state.token;
        state.running = false;
        state.connected = false;
    }
    previous.reset();
    release_held_left(handle.state_->left_held, handle.input_);
}

} // namespace kelbo::remote
