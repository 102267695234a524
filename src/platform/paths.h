#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace kelbo::platform {

// The per-user application data folder: $XDG_DATA_HOME/com.kelbo.canvas (default
// ~/.local/share/com.kelbo.canvas). It also holds the window-state file.
std::optional<std::filesystem::path> app_data_dir();
// The application configuration folder; on this platform the same folder as app_data_dir().
std::optional<std::filesystem::path> app_config_dir();
// The user's home folder.
std::optional<std::filesystem::path> home_dir();

// The user's own folders, as the desktop names them.
enum class UserDir { desktop, documents, download, music, pictures, videos };

// The folder the desktop shows for `kind`: its entry in $XDG_CONFIG_HOME/user-dirs.dirs (default
// ~/.config/user-dirs.dirs), where a Chinese desktop writes for instance "$HOME/文档"; else the
// XDG_*_DIR environment variable when it holds an absolute path; else the English default
// ("Documents", "Downloads"...) in the home folder. The file is read afresh on every call.
std::optional<std::filesystem::path> user_dir(UserDir kind);
std::optional<std::filesystem::path> documents_dir();

// The entry `key` ("XDG_DOCUMENTS_DIR"...) of the text of a user-dirs.dirs file, read as GLib's
// g_get_user_special_dir reads it: KEY="$HOME/rest" or KEY="/absolute", the last such line
// winning; none when no line gives it.
std::optional<std::filesystem::path> user_dirs_entry(std::string_view file_text,
                                                     std::string_view key,
                                                     const std::filesystem::path& home);

// The folder of the running executable.
std::optional<std::filesystem::path> executable_dir();

} // namespace kelbo::platform
