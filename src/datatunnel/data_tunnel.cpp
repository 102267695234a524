#include "datatunnel/data_tunnel.h"

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "common/io_thread.h"
#include "common/relay_endpoint.h"
#include "datatunnel/tunnel_session.h"
#include "datatunnel/tunnel_texts.h"
#include "datatunnel/unicode_space.h"

namespace kelbo::datatunnel {

namespace asio = boost::asio;

namespace {
constexpr std::size_t kTicketMaxBytes = 512;
} // namespace

// One io_context on one thread for every task of the tunnel: sessions, pumps and requests
// share it, which is what lets them share queues without locks.
class TunnelRuntime : public IoThread {};

DataTunnel::DataTunnel(TunnelSettings settings)
    : settings_(std::move(settings)), sessions_(std::make_shared<std::atomic<std::size_t>>(0)) {}

DataTunnel::~DataTunnel() {
    data_tunnel_stop(*this);
    runtime_.reset();
}

namespace {
asio::awaitable<void> counted_session(std::shared_ptr<std::atomic<std::size_t>> sessions,
                                      std::string url, PortSource port, StopReceiver stop,
                                      TunnelSettings settings) {
    struct Count {
        std::atomic<std::size_t>& n;
        ~Count() { --n; }
    } count{*sessions};
    co_await run_data_tunnel(std::move(url), std::move(port), std::move(stop), std::move(settings));
}
} // namespace

Status data_tunnel_start(DataTunnel& tunnel, PortSource port, std::string_view ticket) {
    const std::string_view trimmed = trim_unicode_space(ticket);
    if (trimmed.empty() || trimmed.size() > kTicketMaxBytes)
        return fail(texts::kTicketInvalid);
    try {
        std::lock_guard lock(tunnel.mutex_);
        if (tunnel.sender_)
            return {};
        if (!tunnel.runtime_)
            tunnel.runtime_ = std::make_unique<TunnelRuntime>();
        StopSender sender;
        std::string url = relay_endpoint_url(tunnel.settings_.relay_base, kDataHostPath, trimmed);
        ++*tunnel.sessions_;
        asio::co_spawn(tunnel.runtime_->executor(),
                       counted_session(tunnel.sessions_, std::move(url), std::move(port),
                                       sender.receiver(), tunnel.settings_),
                       asio::detached);
        tunnel.sender_ = std::move(sender);
        return {};
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

void data_tunnel_stop(DataTunnel& tunnel) {
    std::lock_guard lock(tunnel.mutex_);
    if (!tunnel.sender_)
        return;
    tunnel.sender_->stop();
    tunnel.sender_.reset();
}

} // namespace kelbo::datatunnel
