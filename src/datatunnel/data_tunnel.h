#pragma once
// The relay data tunnel as the command table sees it: a handle that lives for the process and
// the two commands. The tunnel runs on its own asio thread, started by the first start and
// ended with the handle.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "common/stop_signal.h"
#include "datatunnel/forward_request.h"
#include "datatunnel/tunnel_settings.h"

namespace kelbo::datatunnel {

class TunnelRuntime;

class DataTunnel {
  public:
    explicit DataTunnel(TunnelSettings settings = {});
    // Stops a running session and ends the tunnel's thread; tasks still running are dropped.
    ~DataTunnel();
    DataTunnel(const DataTunnel&) = delete;
    DataTunnel& operator=(const DataTunnel&) = delete;

    // Session tasks that have not ended yet, stopped ones winding down included.
    std::size_t sessions_running() const { return sessions_->load(); }

  private:
    friend Status data_tunnel_start(DataTunnel&, PortSource, std::string_view);
    friend void data_tunnel_stop(DataTunnel&);

    const TunnelSettings settings_;
    std::shared_ptr<std::atomic<std::size_t>> sessions_;
    std::mutex mutex_;
    std::optional<StopSender> sender_;
    std::unique_ptr<TunnelRuntime> runtime_;
};

// Starts a session with the trimmed ticket unless one runs (then nothing changes). `port` is
// asked for the data service's port by every tunnelled request. Fails only for a ticket that is
// empty or longer than 512 bytes after trimming, with "中继凭证无效，请刷新配对码".
Status data_tunnel_start(DataTunnel& tunnel, PortSource port, std::string_view ticket);

// Fires the running session's stop signal, if any; does not wait for the session to end.
void data_tunnel_stop(DataTunnel& tunnel);

} // namespace kelbo::datatunnel
