#pragma once
// Where the desktop reaches the relay: one relay base (a secure WebSocket origin) with fixed
// entry points below it, and the ticket in the query.
#include <optional>
#include <string>
#include <string_view>

namespace kelbo {

// The relay base of a normal build. Tests and other deployments pass their own.
inline constexpr std::string_view kDefaultRelayBase = "wss://relay.kelbo.app";

// The ticket's UTF-8 bytes with everything but A-Z, a-z, 0-9 and "-._~" as "%XX" (uppercase).
std::string percent_encode_ticket(std::string_view ticket);

// `relay_base` + `entry_path` + "?ticket=" + the encoded ticket.
std::string relay_endpoint_url(std::string_view relay_base, std::string_view entry_path,
                               std::string_view ticket);

// The parts of a "wss://host[:port]/target" address that a connection needs.
struct WssAddress {
    std::string host;        // without brackets for an IPv6 literal
    std::string port;        // "443" when the address names none
    std::string host_header; // host, bracketed for IPv6, with ":port" when not 443
    std::string target;      // path and query, "/" at least
};

// Nothing for an address that is not wss (the ticket never travels in the clear) or has no host.
std::optional<WssAddress> parse_wss_address(std::string_view url);

} // namespace kelbo
