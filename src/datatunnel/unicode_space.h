#pragma once
#include <string_view>
#include <vector>

namespace kelbo::datatunnel {

// `text` without Unicode white space at either end. Bytes that are not valid UTF-8 count as
// ordinary text, so they stop the trimming.
std::string_view trim_unicode_space(std::string_view text);

// The pieces of `text` between runs of Unicode white space, empty pieces skipped.
std::vector<std::string_view> split_unicode_space(std::string_view text);

} // namespace kelbo::datatunnel
