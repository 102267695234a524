#pragma once
#include <chrono>
#include <cstddef>
#include <string>

#include "datatunnel/forward_request.h"
#include "datatunnel/relay_endpoint.h"

namespace kelbo::datatunnel {

struct TunnelSettings {
    std::string relay_base = kDefaultRelayBase;
    // Resolution, TCP, TLS and the WebSocket handshake together.
    std::chrono::milliseconds connect_limit{10000};
    std::chrono::milliseconds reconnect_wait{3000};
    ForwardLimits forward;
    // Largest incoming message: a request body of the data service's 64 MiB limit in Base64,
    // with room for the rest of the "dreq".
    std::size_t message_limit = std::size_t{128} << 20;
};

} // namespace kelbo::datatunnel
