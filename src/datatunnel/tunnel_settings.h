#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/relay_endpoint.h"
#include "datatunnel/forward_request.h"

namespace kelbo::datatunnel {

// The tunnel's entry point below the relay base.
inline constexpr std::string_view kDataHostPath = "/relay/data-host";

struct TunnelSettings {
    std::string relay_base = std::string(kDefaultRelayBase);
    // Resolution, TCP, TLS and the WebSocket handshake together.
    std::chrono::milliseconds connect_limit{10000};
    std::chrono::milliseconds reconnect_wait{3000};
    // A relay silent this long (our pings unanswered) is taken for gone.
    std::chrono::milliseconds idle_limit{30000};
    // A relay that takes in none of an answer's bytes this long is taken for gone.
    std::chrono::milliseconds send_stall_limit{20000};
    ForwardLimits forward;
    // Largest incoming message: a request body of the data service's 64 MiB limit in Base64,
    // with room for the rest of the "dreq".
    std::size_t message_limit = std::size_t{128} << 20;
};

} // namespace kelbo::datatunnel
