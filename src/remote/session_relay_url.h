#pragma once
// The relay's host entry point for the remote session: the address with the ticket in its query,
// the parts a connection needs, and the ticket masked out of error texts.
#include <optional>
#include <string>
#include <string_view>

namespace kelbo::remote {

// The relay base of a normal build; tests and other deployments pass their own.
inline constexpr std::string_view kDefaultRelayBase = "wss://relay.kelbo.app";
inline constexpr std::string_view kHostEntryPath = "/relay/host";

// The UTF-8 bytes with everything but A-Z, a-z, 0-9 and "-._~" as "%XX" (uppercase).
std::string percent_encode(std::string_view text);

// `relay_base` + "/relay/host?ticket=" + the encoded ticket.
std::string host_endpoint_url(std::string_view relay_base, std::string_view ticket);

// Every occurrence of the ticket replaced by "***"; an empty ticket changes nothing.
std::string mask_text(std::string_view text, std::string_view ticket);

struct WssAddress {
    std::string host;        // without brackets for an IPv6 literal
    std::string port;        // "443" when the address names none
    std::string host_header; // host, bracketed for IPv6, with ":port" when not 443
    std::string target;      // path and query, "/" at least
};

// Nothing for an address that is not wss (the ticket never travels in the clear) or has no host.
std::optional<WssAddress> parse_wss_address(std::string_view url);

} // namespace kelbo::remote
