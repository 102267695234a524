#include "datasrv/http_message.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "common/percent_decode.h"
#include "datasrv/datasrv_texts.h"
#include "datasrv/text_rules.h"
#include "platform/utf8.h"

namespace kelbo::datasrv {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only loopback names may appear as the host, and no browser origin at all: a web page the
// user visits must not reach the projects through its own fetches or through a DNS name
// rebound to 127.0.0.1. The relay tunnel sends "Host: 127.0.0.1" and no Origin.
bool acceptable_host(std::string_view host) {
    std::string name = lower_ascii(host);
    auto colon = name.rfind(':');
    if (colon != std::string::npos && name.find(']') == std::string::npos) {
        auto port = std::string_view(name).substr(colon + 1);
        if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        name.resize(colon);
    }
    return name == "127.0.0.1" || name == "localhost";
}

} // namespace

bool bearer_matches(std::string_view value, std::string_view key) {
    constexpr std::string_view scheme = "bearer ";
    if (value.size() != scheme.size() + key.size() ||
        lower_ascii(value.substr(0, scheme.size())) != scheme)
        return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < key.size(); ++i)
        differ |= static_cast<unsigned char>(value[scheme.size() + i] ^ key[i]);
    return differ == 0;
}

RequestReader::State RequestReader::feed(std::string_view bytes) {
    if (state_ != State::need_more)
        return state_;
    if (in_body_) {
        request_.body.append(bytes);
        body_size_ = request_.body.size();
        return state_ = finish_body();
    }
    // The terminator may straddle the previous read, so look back three bytes.
    std::size_t from = buffer_.size() >= 3 ? buffer_.size() - 3 : 0;
    buffer_.append(bytes);
    if (buffer_.size() < 4)
        return state_;
    auto at = buffer_.find(kHeadEnd, from);
    // Every byte of the head counts, however the reads cut it: a head that ends in the read
    // that took it past the limit is as long as one that never ends.
    if (at == std::string::npos ? buffer_.size() > kHeadLimit
                                : at + kHeadEnd.size() > kHeadLimit) {
        left_unread_ = true;
        return state_ = refuse(431, texts::head_too_large);
    }
    if (at == std::string::npos)
        return state_;
    if (auto head = parse_head(std::string_view(buffer_).substr(0, at)); head != State::need_more) {
        left_unread_ = true;
        return state_ = head;
    }
    request_.body = buffer_.substr(at + kHeadEnd.size());
    body_size_ = request_.body.size();
    buffer_.clear();
    buffer_.shrink_to_fit();
    in_body_ = true;
    return state_ = finish_body();
}

RequestReader::State RequestReader::refuse(std::uint16_t status, const char* message) {
    refusal_status_ = status;
    refusal_message_ = message;
    return State::refused;
}

RequestReader::State RequestReader::end_of_stream() {
    if (state_ != State::need_more)
        return state_;
    return state_ = State::rejected;
}

std::span<char> RequestReader::body_space() {
    constexpr std::size_t kBodyRead = 65536;
    auto missing = static_cast<std::size_t>(request_.content_length) - body_size_;
    std::size_t n = std::min(missing, kBodyRead);
    request_.body.resize(body_size_ + n);
    return {request_.body.data() + body_size_, n};
}

RequestReader::State RequestReader::body_received(std::size_t n) {
    if (state_ != State::need_more)
        return state_;
    body_size_ += n;
    request_.body.resize(body_size_);
    return state_ = finish_body();
}

RequestReader::State RequestReader::finish_body() {
    if (request_.body.size() < request_.content_length)
        return State::need_more;
    if (request_.body.size() > request_.content_length)
        left_unread_ = true;
    request_.body.resize(static_cast<std::size_t>(request_.content_length));
    return State::done;
}

RequestReader::State RequestReader::parse_head(std::string_view head) {
    if (!platform::is_valid_utf8(head))
        return State::rejected;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        auto end = head.find("\r\n", start);
        lines.push_back(
            head.substr(start, end == std::string_view::npos ? head.npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 2;
    }
    std::vector<std::string_view> words;
    {
        std::string_view line = lines.front();
        std::size_t pos = 0;
        while (pos < line.size() && words.size() < 2) {
            // Runs of Unicode white space separate the words of the request line.
            auto is_space_at = [&](std::size_t p, std::size_t& len) {
                auto cp = platform::decode_utf8_at(line, p);
                len = cp ? cp->length : 1;
                return cp && is_unicode_white_space(cp->value);
            };
            std::size_t len = 0;
            while (pos < line.size() && is_space_at(pos, len))
                pos += len;
            std::size_t start = pos;
            while (pos < line.size() && !is_space_at(pos, len))
                pos += len;
            if (pos > start)
                words.push_back(line.substr(start, pos - start));
        }
    }
    if (words.size() < 2)
        return State::rejected;
    request_.method = std::string(words[0]);
    request_.target = std::string(words[1]);

    bool transfer_coded = false;
    bool key_shown = false;
    std::optional<std::string> length_field;
    // Lines of one field make one list (RFC 9110 section 5.3).
    auto add_line = [](std::optional<std::string>& field, std::string_view value) {
        if (field)
            field->append(", ").append(value);
        else
            field = std::string(value);
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto colon = lines[i].find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string name = lower_ascii(trim_unicode_space(lines[i].substr(0, colon)));
        std::string_view value = trim_unicode_space(lines[i].substr(colon + 1));
        if (name == "range")
            request_.range = std::string(value);
        else if (name == "if-match")
            add_line(request_.if_match, value);
        else if (name == "if-none-match")
            add_line(request_.if_none_match, value);
        else if (name == "content-length")
            add_line(length_field, value);
        else if (name == "origin")
            return State::rejected;
        else if (name == "host" && !acceptable_host(value))
            return State::rejected;
        else if (name == "transfer-encoding")
            transfer_coded = true;
        else if (name == "authorization")
            key_shown = bearer_matches(value, key_);
    }
    // Another account of this machine can reach the port too: without the key, nothing of the
    // request is read further and nothing is touched.
    if (!key_.empty() && !key_shown)
        return refuse(403, texts::key_refused);
    // Only Content-Length frames a body here; a chunked body read as if it had none would be
    // stored as an empty file.
    if (transfer_coded)
        return refuse(400, texts::transfer_coding_refused);
    if (length_field) {
        auto length = content_length_value(*length_field);
        // A length that is not one number frames no body: nothing of it may be written.
        if (!length)
            return refuse(400, texts::bad_content_length);
        request_.content_length = *length;
    } else if (request_.method == "PUT" || request_.method == "POST") {
        // Without a length an upload cannot be told from an empty one.
        return refuse(411, texts::length_required);
    }
    if (request_.content_length > kBodyLimit)
        return State::rejected;
    return State::need_more;
}

std::pair<std::string_view, std::optional<std::string_view>> split_query(std::string_view target) {
    auto q = target.find('?');
    if (q == std::string_view::npos)
        return {target, std::nullopt};
    return {target.substr(0, q), target.substr(q + 1)};
}

std::string percent_decode_text(std::string_view text) {
    return utf8_lossy(percent_decode(text));
}

std::vector<std::string> path_segments(std::string_view path) {
    std::string decoded = percent_decode_text(path);
    std::string_view rest = decoded;
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        auto slash = rest.find('/', start);
        out.emplace_back(
            rest.substr(start, slash == std::string_view::npos ? rest.npos : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return out;
}

std::optional<std::string> query_param(std::optional<std::string_view> query,
                                       std::string_view name) {
    if (!query)
        return std::nullopt;
    std::string_view rest = *query;
    for (std::size_t start = 0;;) {
        auto amp = rest.find('&', start);
        auto pair = rest.substr(start, amp == std::string_view::npos ? rest.npos : amp - start);
        auto eq = pair.find('=');
        if (eq != std::string_view::npos && percent_decode_text(pair.substr(0, eq)) == name)
            return percent_decode_text(pair.substr(eq + 1));
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return std::nullopt;
}

namespace {

bool is_ows(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim_ows(std::string_view text) {
    while (!text.empty() && is_ows(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ows(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::uint64_t> content_length_value(std::string_view value) {
    std::optional<std::uint64_t> out;
    for (std::size_t start = 0;;) {
        auto comma = value.find(',', start);
        auto piece = trim_ows(
            value.substr(start, comma == std::string_view::npos ? value.npos : comma - start));
        if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        std::uint64_t n = 0;
        for (char c : piece) {
            auto digit = static_cast<std::uint64_t>(c - '0');
            if (n > (UINT64_MAX - digit) / 10)
                return std::nullopt;
            n = n * 10 + digit;
        }
        if (out && *out != n)
            return std::nullopt;
        out = n;
        if (comma == std::string_view::npos)
            return out;
        start = comma + 1;
    }
}

TagSet entity_tags(std::string_view value, bool strong) {
    TagSet out;
    if (trim_ows(value) == "*") {
        out.any = true;
        return out;
    }
    std::size_t pos = 0;
    while (pos < value.size()) {
        if (is_ows(value[pos]) || value[pos] == ',') {
            ++pos;
            continue;
        }
        bool weak = value.substr(pos).starts_with("W/");
        if (weak)
            pos += 2;
        std::string tag;
        if (pos < value.size() && value[pos] == '"') {
            auto close = value.find('"', pos + 1);
            if (close == std::string_view::npos) {
                // An unclosed tag names no version of ours: it keeps its quote and matches none.
                tag = std::string(value.substr(pos));
                pos = value.size();
            } else {
                tag = std::string(value.substr(pos + 1, close - pos - 1));
                pos = close + 1;
            }
        } else {
            auto comma = value.find(',', pos);
            auto end = comma == std::string_view::npos ? value.size() : comma;
            tag = std::string(trim_ows(value.substr(pos, end - pos)));
            pos = end;
        }
        if (!(weak && strong))
            out.tags.push_back(std::move(tag));
    }
    return out;
}

std::string_view reason_text(std::uint16_t status) {
    switch (status) {
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "OK";
    }
}

std::string response_head(const ServiceResponse& r) {
    std::string out("HTTP/1.1 ");
    out.append(std::to_string(r.status)).append(" ").append(reason_text(r.status)).append("\r\n");
    // A 304 describes the file the reader holds: a type or a length of its own would be taken
    // for that file's (RFC 9110 sections 8.6 and 15.4.5).
    if (r.status != 304)
        out.append("Content-Type: ")
            .append(r.content_type)
            .append("\r\nContent-Length: ")
            .append(std::to_string(r.body_length()))
            .append("\r\n");
    out.append("Connection: close\r\nCache-Control: no-store\r\n");
    for (auto& [name, value] : r.headers)
        out.append(name).append(": ").append(value).append("\r\n");
    out += "\r\n";
    return out;
}

std::string response_bytes(const ServiceResponse& r) {
    return response_head(r) + r.body;
}

ServiceResponse json_error(std::uint16_t status, const std::string& message) {
    nlohmann::json body = {{"error", message}};
    return {
        status, kJsonType, {}, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

} // namespace kelbo::datasrv
