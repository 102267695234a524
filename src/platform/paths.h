#pragma once
#include <filesystem>
#include <optional>

namespace kelbo::platform {

// The per-user application data folder: $XDG_DATA_HOME/com.kelbo.canvas (default
// ~/.local/share/com.kelbo.canvas). It also holds the window-state file.
std::optional<std::filesystem::path> app_data_dir();
// The application configuration folder; on this platform the same folder as app_data_dir().
std::optional<std::filesystem::path> app_config_dir();
// The user's home and documents folders.
std::optional<std::filesystem::path> home_dir();
std::optional<std::filesystem::path> documents_dir();
// The folder of the running executable.
std::optional<std::filesystem::path> executable_dir();

} // namespace kelbo::platform
