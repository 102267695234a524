#pragma once
#include <string>
#include <string_view>

namespace kelbo {

// Content type of a file by the extension of its last path component; the default is
// "application/octet-stream".
std::string_view mime_for_extension(std::string_view path);

} // namespace kelbo
