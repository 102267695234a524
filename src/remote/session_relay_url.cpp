#include "remote/session_relay_url.h"

namespace kelbo::remote {

std::string host_endpoint_url(std::string_view relay_base, std::string_view ticket) {
    return relay_endpoint_url(relay_base, kHostEntryPath, ticket);
}

std::string mask_text(std::string_view text, std::string_view ticket) {
    if (ticket.empty())
        return std::string(text);
    std::string out;
    for (;;) {
        auto at = text.find(ticket);
        if (at == std::string_view::npos)
            break;
        out.append(text.substr(0, at));
        out += "***";
        text.remove_prefix(at + ticket.size());
    }
    out.append(text);
    return out;
}

} // namespace kelbo::remote
