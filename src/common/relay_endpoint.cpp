#include "common/relay_endpoint.h"

#include <algorithm>
#include <cctype>

namespace kelbo {

std::string percent_encode_ticket(std::string_view ticket) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(ticket.size() * 3);
    for (char ch : ticket) {
        auto b = static_cast<unsigned char>(ch);
        bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                     b == '-' || b == '.' || b == '_' || b == '~';
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

std::string relay_endpoint_url(std::string_view relay_base, std::string_view entry_path,
                               std::string_view ticket) {
    std::string url(relay_base);
    url += entry_path;
    url += "?ticket=";
    url += percent_encode_ticket(ticket);
    return url;
}

std::optional<WssAddress> parse_wss_address(std::string_view url) {
    constexpr std::string_view kScheme = "wss://";
    if (url.size() < kScheme.size() ||
        !std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        }))
        return std::nullopt;
    std::string_view rest = url.substr(kScheme.size());
    std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view target =
        authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;

    WssAddress out;
    std::string_view port;
    bool bracketed = false;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        out.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
        }
        bracketed = true;
    } else {
        std::size_t colon = authority.rfind(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            port = authority.substr(colon + 1);
    }
    if (out.host.empty())
        return std::nullopt;
    if (!port.empty() &&
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    out.port = port.empty() ? "443" : std::string(port);
    out.host_header = bracketed ? "[" + out.host + "]" : out.host;
    if (out.port != "443")
        out.host_header += ":" + out.port;
    std::size_t fragment = target.find('#');
    target = target.substr(0, fragment);
    out.target =
        target.empty() || target.front() != '/' ? std::string("/").append(target) : std::string(target);
    return out;
}

} // namespace kelbo
