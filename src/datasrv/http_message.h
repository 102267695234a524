#pragma once
// One HTTP/1.1 exchange of the data service: the request reader with its size limits, the
// target's path and query, and the bytes of one response. No sockets here, so the rules can
// be driven directly.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/atomic_write.h"
#include "datasrv/file_slice.h"

namespace kelbo::datasrv {

inline constexpr std::size_t kReadSize = 8192;
inline constexpr std::size_t kHeadLimit = 65536;
inline constexpr std::uint64_t kBodyLimit = 67108864;

struct ServiceRequest {
    std::string method;
    std::string target;
    std::uint64_t content_length = 0;
    std::optional<std::string> range;
    // The conditions of a write: lists of versions, or "*". Several lines of one field are one
    // list, joined by ", " in the order they came.
    std::optional<std::string> if_match;
    std::optional<std::string> if_none_match;
    std::string body;
};

// Takes what arrives on the connection, piece by piece, until one request is whole.
class RequestReader {
  public:
    // `refused`: a request this server cannot read correctly, answered with `refusal()` before
    // closing; `rejected`: closed without a reply.
    enum class State { need_more, done, rejected, refused };

    // `key`: what "Authorization: Bearer" must hold, else the request is refused with 403 as
    // soon as its head is read, before its body; empty checks nothing (the rules alone).
    explicit RequestReader(std::string key = {}) : key_(std::move(key)) {}

    // The bytes of one read (at most kReadSize).
    State feed(std::string_view bytes);
    // The peer closed its side. A request whose body is still incomplete is rejected too: a
    // client that died mid-upload must not have its truncated body written.
    State end_of_stream();
    State state() const { return state_; }
    ServiceRequest take() { return std::move(request_); }
    // The status and message of a refused request.
    std::uint16_t refusal_status() const { return refusal_status_; }
    const char* refusal_message() const { return refusal_message_; }

    // Once the head is read, the body is read straight into the request: `body_space` is where
    // the next read goes, `body_received` counts what it brought.
    bool in_body() const { return in_body_; }
    std::span<char> body_space();
    State body_received(std::size_t n);
    // Bytes after the request were seen, so the client may still be sending.
    bool left_unread() const { return left_unread_; }

  private:
    State parse_head(std::string_view head);
    State finish_body();
    State refuse(std::uint16_t status, const char* message);

    State state_ = State::need_more;
    bool in_body_ = false;
    bool left_unread_ = false;
    std::size_t body_size_ = 0;
    std::uint16_t refusal_status_ = 0;
    const char* refusal_message_ = "";
    std::string buffer_;
    ServiceRequest request_;
    std::string key_;
};

// Whether an "Authorization" value is "Bearer <key>"; compared in time independent of where
// the first difference lies.
bool bearer_matches(std::string_view value, std::string_view key);

std::pair<std::string_view, std::optional<std::string_view>> split_query(std::string_view target);
// Decodes %XX escapes; the result is read as UTF-8 with invalid sequences replaced by U+FFFD.
std::string percent_decode_text(std::string_view text);
std::vector<std::string> path_segments(std::string_view path);
std::optional<std::string> query_param(std::optional<std::string_view> query,
                                       std::string_view name);

struct ServiceResponse {
    std::uint16_t status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body is this part of a file instead of `body`.
    std::optional<FileSlice> file = std::nullopt;

    std::uint64_t body_length() const { return file ? file->length : body.size(); }
};

inline constexpr const char* kJsonType = "application/json; charset=utf-8";
inline constexpr const char* kTextType = "text/plain; charset=utf-8";

// The value of a `Content-Length` field: one decimal number, or a list of equal ones (a field
// sent on several lines is one such list). Anything else frames no body and answers none.
std::optional<std::uint64_t> content_length_value(std::string_view value);

// The entity tags of an `If-Match` or `If-None-Match` list, or "*" (any version). `strong`
// keeps weak tags out (they never match for `If-Match`); otherwise a weak tag is compared by
// its opaque part. A tag with its quotes missing is taken as it stands.
TagSet entity_tags(std::string_view value, bool strong);

std::string_view reason_text(std::uint16_t status);
// Status line, the fixed headers and the extra ones, up to the empty line.
std::string response_head(const ServiceResponse& response);
// The head followed by the body (of a response without a file).
std::string response_bytes(const ServiceResponse& response);
// {"error": message} with the given status.
ServiceResponse json_error(std::uint16_t status, const std::string& message);

} // namespace kelbo::datasrv
