#pragma once
// The little UTF-8 handling the helpers' error output needs.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace kelbo::media {

// Valid UTF-8 of `bytes`, each maximal invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
// `text` without Unicode white space at either end.
using platform::trim_unicode_space;
// At most the first `count` code points of `text` (valid UTF-8).
std::string_view first_code_points(std::string_view text, std::size_t count);

} // namespace kelbo::media
