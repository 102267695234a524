#pragma once
// The data service's HTTP API under /v1/: project list and creation, files, folders, media
// with byte ranges, and node runs passed to the page.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "datasrv/async_lock.h"
#include "datasrv/http_message.h"
#include "datasrv/service_state.h"

namespace kelbo::datasrv {

struct Routed {
    ServiceResponse response;
    // Locks that stay held until the response has been written.
    std::vector<AsyncRwLock::Guard> held;
};

boost::asio::awaitable<Routed> route_request(const ServiceRequest& request,
                                             const std::vector<std::string>& segments,
                                             std::optional<std::string_view> query,
                                             const ServiceHandles& handles);

// The text value of `key` in a JSON body, found by a plain text search.
std::optional<std::string> json_string_field(std::string_view body, std::string_view key);

} // namespace kelbo::datasrv
