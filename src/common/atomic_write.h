#pragma once
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace kelbo {

// Writes a file so that a crash at any moment leaves either the old or the new contents:
// parent folders are created, "<name>.tmp" is written and flushed, an existing file is moved to
// "<name>.bak", the new file is renamed into place and the ".bak" is removed.
Status atomic_write(const std::filesystem::path& path, std::string_view bytes);

} // namespace kelbo
