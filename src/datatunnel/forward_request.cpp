#include "datatunnel/forward_request.h"

#include <array>
#include <charconv>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "common/cloexec_socket.h"
#include "common/sys_error.h"
#include "common/text_format.h"
#include "datatunnel/tunnel_texts.h"
#include "datatunnel/unicode_space.h"
#include "platform/utf8.h"

namespace kelbo::datatunnel {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

std::string error_text(const boost::system::error_code& ec) {
    if (ec.category() == boost::system::system_category())
        return sys_error_text(ec.value());
    return ec.message();
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// An unsigned 16-bit decimal with at most one leading "+"; digits only.
std::optional<std::uint16_t> read_status(std::string_view word) {
    if (!word.empty() && word.front() == '+')
        word.remove_prefix(1);
    if (word.empty())
        return std::nullopt;
    std::uint16_t value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

// Connects, writes the request and reads until the service closes the connection.
asio::awaitable<Result<std::string>> exchange(const ServiceAddress& service,
                                              const DreqFields& request,
                                              const ForwardLimits& limits) {
    auto executor = co_await asio::this_coro::executor;
    tcp::socket socket(executor);
    asio::steady_timer timer(executor);
    if (auto ec = open_cloexec(socket, tcp::v4()))
        co_return fail(format_text(texts::kConnectFailed, error_text(ec)));

    timer.expires_after(limits.connect);
    auto connected =
        co_await (socket.async_connect({asio::ip::address_v4::loopback(), service.port}, kAwait) ||
                  timer.async_wait(kAwait));
    if (connected.index() == 1)
        co_return fail(texts::kConnectTimeout);
    if (auto [ec] = std::get<0>(connected); ec)
        co_return fail(format_text(texts::kConnectFailed, error_text(ec)));

    const std::string head = service_request_head(request, service.key);
    if (auto [ec, n] = co_await asio::async_write(socket, asio::buffer(head), kAwait); ec)
        co_return fail(format_text(texts::kSendHeadFailed, error_text(ec)));
    if (!request.body.empty()) {
        if (auto [ec, n] = co_await asio::async_write(socket, asio::buffer(request.body), kAwait);
            ec)
            co_return fail(format_text(texts::kSendBodyFailed, error_text(ec)));
    }

    std::string raw;
    timer.expires_after(limits.read);
    auto read = co_await (asio::async_read(socket, asio::dynamic_buffer(raw), kAwait) ||
                          timer.async_wait(kAwait));
    if (read.index() == 1)
        co_return fail(texts::kReadTimeout);
    if (auto [ec, n] = std::get<0>(read); ec && ec != asio::error::eof)
        co_return fail(format_text(texts::kReadFailed, error_text(ec)));
    co_return raw;
}

} // namespace

DreqFields read_dreq(const nlohmann::json& dreq) {
    DreqFields out;
    if (!dreq.is_object())
        return out;
    if (auto it = dreq.find("id"); it != dreq.end()) {
        // Parsed text holds every whole number from 0 up as unsigned; a value built in code may
        // hold it as signed.
        if (it->is_number_unsigned())
            out.id = static_cast<std::uint32_t>(it->get<std::uint64_t>());
        else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
            out.id = static_cast<std::uint32_t>(it->get<std::int64_t>());
    }
    if (auto it = dreq.find("method"); it != dreq.end() && it->is_string())
        out.method = it->get<std::string>();
    if (auto it = dreq.find("path"); it != dreq.end() && it->is_string())
        out.path = it->get<std::string>();
    if (auto it = dreq.find("headers"); it != dreq.end() && it->is_object()) {
        if (auto r = it->find("range"); r != it->end() && r->is_string())
            out.range = r->get<std::string>();
        // Put into the request's head as they are: a value that could end its line is dropped.
        auto one_line = [&](const char* key) -> std::optional<std::string> {
            auto v = it->find(key);
            if (v == it->end() || !v->is_string())
                return std::nullopt;
            const auto& text = v->get_ref<const std::string&>();
            for (unsigned char c : text)
                if (c < 0x20 || c == 0x7f)
                    return std::nullopt;
            return text;
        };
        out.if_match = one_line("if-match");
        out.if_none_match = one_line("if-none-match");
    }
    if (auto it = dreq.find("body"); it != dreq.end() && it->is_string())
        out.body = decode_base64_strict(it->get_ref<const std::string&>()).value_or("");
    return out;
}

std::optional<std::string> decode_base64_strict(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        std::array<int, 4> v{};
        int padding = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text[at + i];
            if (c == '=') {
                // Padding only at the end of the last group, and never in its first two places.
                if (!last || i < 2)
                    return std::nullopt;
                ++padding;
                v[i] = 0;
                continue;
            }
            if (padding > 0)
                return std::nullopt;
            v[i] = base64_value(c);
            if (v[i] < 0)
                return std::nullopt;
        }
        std::uint32_t bits =
            (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
            (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        // The spare low bits of the last character must be zero.
        if (padding == 1 && (v[2] & 0x03) != 0)
            return std::nullopt;
        if (padding == 2 && (v[1] & 0x0F) != 0)
            return std::nullopt;
        out.push_back(static_cast<char>((bits >> 16) & 0xFF));
        if (padding < 2)
            out.push_back(static_cast<char>((bits >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<char>(bits & 0xFF));
    }
    return out;
}

std::string service_request_head(const DreqFields& request, std::string_view key) {
    std::string head = format_text("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                   "Content-Length: {}\r\n",
                                   request.method, request.path, request.body.size());
    if (!key.empty())
        head += format_text("Authorization: Bearer {}\r\n", key);
    if (request.range)
        head += format_text("Range: {}\r\n", *request.range);
    if (request.if_match)
        head += format_text("If-Match: {}\r\n", *request.if_match);
    if (request.if_none_match)
        head += format_text("If-None-Match: {}\r\n", *request.if_none_match);
    head += "\r\n";
    return head;
}

Result<ServiceAnswer> parse_service_answer(std::string raw) {
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return fail(texts::kMalformedAnswer);
    std::string_view head(raw.data(), end);
    if (!platform::is_valid_utf8(head))
        return fail(texts::kHeadNotUtf8);

    ServiceAnswer answer;
    bool first = true;
    for (std::size_t at = 0; at <= head.size();) {
        std::size_t line_end = head.find("\r\n", at);
        if (line_end == std::string_view::npos)
            line_end = head.size();
        std::string_view line = head.substr(at, line_end - at);
        at = line_end + 2;
        if (first) {
            first = false;
            auto words = split_unicode_space(line);
            if (words.size() >= 2)
                answer.status = read_status(words[1]).value_or(200);
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string name = ascii_lower(trim_unicode_space(line.substr(0, colon)));
        if (name == "content-type" || name == "content-range" || name == "etag")
            answer.headers[name] = std::string(trim_unicode_space(line.substr(colon + 1)));
    }
    // The body stays where it was read: the head is moved out of its way, nothing is copied
    // (an answer may be tens of megabytes), and the room it leaves takes the frame's id.
    raw.erase(0, end + 4);
    answer.body = std::move(raw);
    return answer;
}

ServiceAnswer failure_answer(const std::string& text) {
    ServiceAnswer answer;
    answer.status = 503;
    answer.headers["content-type"] = "application/json; charset=utf-8";
    answer.body = nlohmann::json{{"error", text}}.dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace);
    return answer;
}

std::pair<WsMessage, WsMessage> tunnel_answer(std::uint32_t id, ServiceAnswer answer) {
    // nlohmann's objects keep their keys sorted by bytes, the order the relay expects.
    nlohmann::json dres = {{"type", "dres"},
                           {"id", id},
                           {"status", answer.status},
                           {"headers", answer.headers},
                           {"size", answer.body.size()}};
    WsMessage text{false, dres.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    char prefix[4];
    for (int i = 0; i < 4; ++i)
        prefix[i] = static_cast<char>((id >> (8 * i)) & 0xFF);
    WsMessage frame{true, std::move(answer.body)};
    frame.data.insert(0, prefix, sizeof prefix);
    return {std::move(text), std::move(frame)};
}

asio::awaitable<void> forward_request(nlohmann::json dreq, PortSource port, QueueSender out,
                                      ForwardLimits limits) {
    const DreqFields request = read_dreq(dreq);
    ServiceAnswer answer;
    try {
        std::optional<ServiceAddress> service_port = port ? port() : std::nullopt;
        Result<ServiceAnswer> got = fail(texts::kServiceNotRunning);
        if (service_port) {
            Result<std::string> raw = co_await exchange(*service_port, request, limits);
            got = raw ? parse_service_answer(std::move(*raw)) : fail(raw.error());
        }
        answer = got ? std::move(*got) : failure_answer(got.error());
    } catch (const std::exception& e) {
        // Out of memory and the like: the phone still gets its one answer.
        answer = failure_answer(format_text(texts::kReadFailed, e.what()));
    }
    auto [text, frame] = tunnel_answer(request.id, std::move(answer));
    out.push(std::move(text));
    out.push(std::move(frame));
}

} // namespace kelbo::datatunnel
