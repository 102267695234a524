#pragma once
// Small text rules shared by the argument reader, the request reader and the folder naming.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelbo::datasrv {

// True for the characters Unicode calls white space.
bool is_unicode_space(std::uint32_t code_point);
// Removes Unicode white space at both ends; bytes that are not valid UTF-8 count as text.
std::string_view trim_space(std::string_view text);
// A decimal unsigned 64-bit number with at most one leading '+'; nothing for anything else
// (empty, other characters, overflow).
std::optional<std::uint64_t> parse_u64(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace kelbo::datasrv
