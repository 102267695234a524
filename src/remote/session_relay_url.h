#pragma once
// The relay's host entry point for the remote session: the address with the ticket in its query,
// and the ticket masked out of error texts.
#include <string>
#include <string_view>

#include "common/relay_endpoint.h"

namespace kelbo::remote {

inline constexpr std::string_view kHostEntryPath = "/relay/host";

// `relay_base` + "/relay/host?ticket=" + the encoded ticket.
std::string host_endpoint_url(std::string_view relay_base, std::string_view ticket);

// Every occurrence of the ticket replaced by "***"; an empty ticket changes nothing.
std::string mask_text(std::string_view text, std::string_view ticket);

} // namespace kelbo::remote
