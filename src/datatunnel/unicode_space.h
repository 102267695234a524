#pragma once
#include <string_view>
#include <vector>

#include "platform/utf8.h"

namespace kelbo::datatunnel {

// `text` without Unicode white space at either end.
using platform::trim_unicode_space;

// The pieces of `text` between runs of Unicode white space, empty pieces skipped.
std::vector<std::string_view> split_unicode_space(std::string_view text);

} // namespace kelbo::datatunnel
