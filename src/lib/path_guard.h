#pragma once
// The shape test that page-named paths pass before anything looks at the disk.
#include <string_view>

namespace kelbo {

// True for an absolute path with no ".." component and no NUL byte (a NUL would cut the path short
// where the system reads it, so the file reached would not be the one that was checked).
bool is_plain_absolute_path(std::string_view path);

} // namespace kelbo
