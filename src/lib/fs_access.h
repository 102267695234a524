#pragma once
// The file-system scope check of the page's grants, in the form the file-system commands take.
#include <filesystem>
#include <optional>

#include "lib/fs_plugin.h"

namespace kelbo {

// Tests each path against the compiled-in scopes of the command, with `app_data` standing for the
// application data folder (the host passes platform::app_data_dir()).
FsAccess granted_fs_access(std::optional<std::filesystem::path> app_data);

} // namespace kelbo
