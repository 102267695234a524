#pragma once
// One phone request ("dreq") replayed as an HTTP/1.1 exchange against the local data service,
// and its answer sent back on the tunnel as a "dres" text followed by one binary body frame.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/result.h"
#include "datatunnel/outgoing_queue.h"

namespace kelbo::datatunnel {

// Where the running data service listens and the key its requests must carry.
struct ServiceAddress {
    std::uint16_t port = 0;
    std::string key;
};

// The running data service, nothing while it is stopped.
using PortSource = std::function<std::optional<ServiceAddress>()>;

struct ForwardLimits {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds read{120000}; // the whole answer, up to the end of the stream
};

// The fields of a "dreq"; a missing or mistyped field keeps its default.
struct DreqFields {
    std::uint32_t id = 0;
    std::string method = "GET";
    std::string path = "/";
    std::optional<std::string> range;
    // The conditions of a write, passed on so that a phone's save cannot overwrite a newer file.
    std::optional<std::string> if_match;
    std::optional<std::string> if_none_match;
    std::string body; // decoded
};

DreqFields read_dreq(const nlohmann::json& dreq);

// Standard-alphabet Base64 with canonical padding; nothing for anything else.
std::optional<std::string> decode_base64_strict(std::string_view text);

// The request line and headers, up to and including the empty line; the service's key, when
// given, is added here and never comes from the phone.
std::string service_request_head(const DreqFields& request, std::string_view key = {});

struct ServiceAnswer {
    std::uint16_t status = 200;
    // "content-range", "content-type" and "etag" only
    std::map<std::string, std::string> headers;
    std::string body;
};

// Splits what the service sent into status, the passed-on headers and the body.
Result<ServiceAnswer> parse_service_answer(std::string raw);

// The 503 answer that carries a failure text.
ServiceAnswer failure_answer(const std::string& text);

// The "dres" text message and the binary frame (id, little-endian, then the body).
std::pair<WsMessage, WsMessage> tunnel_answer(std::uint32_t id, ServiceAnswer answer);

// The request task: answers the "dreq" through `out`, exactly once, whatever happens.
boost::asio::awaitable<void> forward_request(nlohmann::json dreq, PortSource port, QueueSender out,
                                             ForwardLimits limits);

} // namespace kelbo::datatunnel
