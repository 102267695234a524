#pragma once
// Small text rules shared by the argument reader, the request reader and the folder naming.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace kelbo::datasrv {

// Unicode white space, and its removal at both ends (bytes that are not valid UTF-8 count as
// text).
using platform::is_unicode_white_space;
using platform::trim_unicode_space;
// A decimal unsigned 64-bit number with at most one leading '+'; nothing for anything else
// (empty, other characters, overflow).
std::optional<std::uint64_t> parse_u64(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace kelbo::datasrv
