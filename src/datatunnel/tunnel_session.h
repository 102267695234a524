#pragma once
// The session with the relay's data-host endpoint: connect, serve "dreq" messages, and
// reconnect after every failure or loss until the stop signal fires.
#include <string>

#include <boost/asio/awaitable.hpp>

#include "common/stop_signal.h"
#include "datatunnel/forward_request.h"
#include "datatunnel/tunnel_settings.h"

namespace kelbo::datatunnel {

boost::asio::awaitable<void> run_data_tunnel(std::string url, PortSource port, StopReceiver stop,
                                             TunnelSettings settings);

} // namespace kelbo::datatunnel
