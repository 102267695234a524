#pragma once
// Hands a downloaded installer of the whole program over to the system and ends this one
// shortly after.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kelbo {

// True when the file name's extension (the text after its last '.', a name whose only '.' is
// its first character having none) is one an installer may have here: a Debian package ("deb")
// on Linux, "exe" on Windows, letters compared without regard to case.
bool is_installer_extension(const std::filesystem::path& path);

#ifndef _WIN32
// The command that opens `package` in the desktop's graphical package installer, where the user
// confirms the installation: the first known installer found in the absolute folders of
// `path_env` (a PATH value), the one named `preferred` (the desktop's default handler of Debian
// packages) before the others. Empty when there is none.
std::vector<std::string> package_installer_command(const std::filesystem::path& package,
                                                   std::string_view path_env,
                                                   std::string_view preferred);
#endif

// Hands the installer at `file` (relative to the application data folder, '/' or '\'
// separators) to the system, detached in a session of its own with the installer's folder as
// working folder: on Linux the package installer opens it, on Windows it runs itself. Then
// calls `request_exit(0)` from a short-lived thread 800 ms later.
Status run_installer(const std::string& file, std::function<void(int)> request_exit);

} // namespace kelbo
