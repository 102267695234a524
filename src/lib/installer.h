#pragma once
// Hands over to a downloaded installer of the whole program and ends this one shortly after.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kelbo {

// True when the file name's extension (the text after its last '.', a name whose only '.' is
// its first character having none) is one an installer may have here: "run" or "AppImage" on
// Linux, "exe" on Windows, letters compared without regard to case.
bool is_installer_extension(const std::filesystem::path& path);

// Starts the installer at `file` (relative to the application data folder, '/' or '\'
// separators) detached in a session of its own, with its folder as working folder, then calls
// `request_exit(0)` from a short-lived thread 800 ms later.
Status run_installer(const std::string& file, std::function<void(int)> request_exit);

} // namespace kelbo
