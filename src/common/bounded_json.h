#pragma once
// JSON from a peer, read with its nesting bounded: a message nested deeper than the limit is
// treated as not JSON at all. Copying, comparing or writing out a value recurses once per level,
// so an unbounded depth (a few hundred kilobytes of brackets) would exhaust the stack.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelbo {

// Deeper than any message of the relay's protocols needs.
inline constexpr std::size_t kJsonDepthLimit = 64;

// True when no array or object in `text` lies deeper than `limit` levels (the top level is 1).
// Brackets inside strings do not count; the text need not be valid JSON.
bool json_depth_within(std::string_view text, std::size_t limit = kJsonDepthLimit);

// The parsed value, or a discarded value when the text is not JSON or is nested too deeply.
template <class Json = nlohmann::json>
Json parse_bounded_json(std::string_view text, std::size_t limit = kJsonDepthLimit) {
    if (!json_depth_within(text, limit))
        return Json(Json::value_t::discarded);
    return Json::parse(text, nullptr, false);
}

} // namespace kelbo
