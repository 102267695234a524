#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelbo::platform {

struct CodePoint {
    std::uint32_t value;
    std::size_t length; // bytes
};

// Decodes the well-formed UTF-8 sequence that starts at `pos`; nothing for a malformed one
// (overlong forms, surrogates and values past U+10FFFF are malformed).
std::optional<CodePoint> decode_utf8_at(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);

} // namespace kelbo::platform
