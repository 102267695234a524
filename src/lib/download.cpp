#include "lib/download.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>
#include <sys/socket.h>

#include "common/text_format.h"
#include "lib/tls_provider.h"

namespace kelbo {

namespace {

// The page shows these as they are.
constexpr std::string_view kSchemeOnly = "仅允许 http(s) 链接";
constexpr std::string_view kRequestFailed = "下载失败：{}";
constexpr std::string_view kStatusFailed = "下载失败（HTTP {}）";
constexpr std::string_view kBodyReadFailed = "读取内容失败：{}";
// The client's own descriptions, in the placeholders above.
constexpr std::string_view kNoClient = "failed to initialise the HTTP client";
constexpr std::string_view kTooManyRedirects = "too many redirects (more than 10)";
constexpr std::string_view kBadRedirectScheme = "redirect to an address that is not http or https";
constexpr std::string_view kBadLocation = "redirect to an address that cannot be parsed";
constexpr std::string_view kTotalTimeout = "operation timed out after {} s";

constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Kelbo";
constexpr long kConnectTimeoutMs = 15'000;
constexpr int kMaxRedirects = 10;

std::string_view reason_phrase(long code) {
    switch (code) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 102:
        return "Processing";
    case 103:
        return "Early Hints";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 203:
        return "Non-Authoritative Information";
    case 204:
        return "No Content";
    case 205:
        return "Reset Content";
    case 206:
        return "Partial Content";
    case 207:
        return "Multi-Status";
    case 208:
        return "Already Reported";
    case 226:
        return "IM Used";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 305:
        return "Use Proxy";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 418:
        return "I'm a teapot";
    case 421:
        return "Misdirected Request";
    case 422:
        return "Unprocessable Entity";
    case 423:
        return "Locked";
    case 424:
        return "Failed Dependency";
    case 425:
        return "Too Early";
    case 426:
        return "Upgrade Required";
    case 428:
        return "Precondition Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 451:
        return "Unavailable For Legal Reasons";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    case 506:
        return "Variant Also Negotiates";
    case 507:
        return "Insufficient Storage";
    case 508:
        return "Loop Detected";
    case 510:
        return "Not Extended";
    case 511:
        return "Network Authentication Required";
    default:
        return "<unknown status code>";
    }
}

bool is_redirect(long code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

bool starts_with_icase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

const char* env_either(const char* lower, const char* upper) {
    for (const char* name : {lower, upper})
        if (const char* v = std::getenv(name); v && *v)
            return v;
    return nullptr;
}

// Only these variables choose a proxy; curl's own environment lookup is replaced so that the
// upper-case HTTP_PROXY counts as well.
const char* proxy_for(std::string_view url) {
    const char* scheme_proxy = starts_with_icase(url, "https://")
                                   ? env_either("https_proxy", "HTTPS_PROXY")
                                   : env_either("http_proxy", "HTTP_PROXY");
    return scheme_proxy ? scheme_proxy : env_either("all_proxy", "ALL_PROXY");
}

struct Exchange {
    CURL* curl = nullptr;
    std::string body;
    bool head_done = false; // the final response head has arrived
    bool refused = false;   // stopped at the end of the head because of the status
    std::string location;   // the Location header of the latest response head
};

long status_of(CURL* curl) {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        ex->head_done = false;
        ex->location.clear();
    } else if (starts_with_icase(line, "location:")) {
        std::string_view value = line.substr(9);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' ||
                                  value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        ex->location = value;
    }
    if (line == "\r\n" || line == "\n") {
        long code = status_of(ex->curl);
        if (code >= 200) {
            ex->head_done = true;
            // The status is known once the final head is complete: a refused or redirect
            // answer ends here, whether or not its body ever arrives.
            if (code > 299) {
                ex->refused = true;
                return 0; // stops the transfer
            }
        }
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    long code = status_of(ex->curl);
    if (code < 200 || code > 299) {
        ex->refused = true;
        return 0; // never reached after a complete head; kept so no such body is ever read
    }
    ex->body.append(data, size * count);
    return size * count;
}

// The Location of a response to `base`, made absolute; empty when it cannot be parsed.
std::string resolve_location(const std::string& base, const std::string& location) {
    std::string out;
    if (CURLU* u = curl_url()) {
        char* text = nullptr;
        if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
            curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
                CURLUE_OK &&
            curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK)
            out = text;
        curl_free(text);
        curl_url_cleanup(u);
    }
    return out;
}

// The previous address as a Referer: without credentials or fragment.
std::string referer_of(const std::string& url) {
    std::string out;
    if (CURLU* u = curl_url()) {
        char* text = nullptr;
        if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
            curl_url_set(u, CURLUPART_USER, nullptr, 0);
            curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
            curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
            if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK)
                out = text;
        }
        curl_free(text);
        curl_url_cleanup(u);
    }
    return out;
}

// curl makes its sockets without close-on-exec: a child started meanwhile would hold the
// connection to the server open.
curl_socket_t open_cloexec_socket(void*, curlsocktype, struct curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

} // namespace

Result<std::string> download_url(const std::string& url, std::chrono::milliseconds total_limit) {
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return fail(std::string(kSchemeOnly));
    ensure_tls_provider();
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return fail(std::string(kNoClient));
    CURL* curl = handle.get();
    Exchange ex;
    ex.curl = curl;
    char errbuf[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // Redirects are followed here rather than by curl, to control the Referer on each hop.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        curl_easy_setopt(curl, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
        curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, env_either("no_proxy", "NO_PROXY"));
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_cloexec_socket);

    const auto started = std::chrono::steady_clock::now();
    std::string current = url;
    std::string referer;
    for (int redirects = 0;;) {
        auto left = total_limit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started);
        if (left.count() <= 0)
            return fail(format_text(
                kRequestFailed,
                format_text(kTotalTimeout, static_cast<double>(total_limit.count()) / 1000)));
        const char* proxy = proxy_for(current);
        curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy ? proxy : "");
        curl_easy_setopt(curl, CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        ex.body.clear();
        ex.head_done = false;
        ex.refused = false;
        errbuf[0] = '\0';

        CURLcode rc = curl_easy_perform(curl);
        if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && ex.refused)) {
            std::string cause = errbuf[0] ? errbuf : curl_easy_strerror(rc);
            return fail(format_text(ex.head_done ? kBodyReadFailed : kRequestFailed, cause));
        }
        long code = status_of(curl);
        if (is_redirect(code) && !ex.location.empty()) {
            if (++redirects > kMaxRedirects)
                return fail(format_text(kRequestFailed, kTooManyRedirects));
            std::string next = resolve_location(current, ex.location);
            if (next.empty())
                return fail(format_text(kRequestFailed, kBadLocation));
            if (!starts_with_icase(next, "http://") && !starts_with_icase(next, "https://"))
                return fail(format_text(kRequestFailed, kBadRedirectScheme));
            // The address of a secure page is not handed to a plain-text one.
            bool downgrade =
                starts_with_icase(current, "https://") && starts_with_icase(next, "http://");
            referer = downgrade ? std::string() : referer_of(current);
            current = std::move(next);
            continue;
        }
        if (code < 200 || code > 299)
            return fail(
                format_text(kStatusFailed, format_text("{} {}", code, reason_phrase(code))));
        return std::move(ex.body);
    }
}

} // namespace kelbo
