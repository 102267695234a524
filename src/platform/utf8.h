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

// True for the characters Unicode gives the White_Space property.
bool is_unicode_white_space(std::uint32_t code_point);

// `text` without Unicode white space at either end. Bytes that are not well-formed UTF-8 count as
// ordinary text, so they stop the trimming.
std::string_view trim_unicode_space(std::string_view text);

} // namespace kelbo::platform
