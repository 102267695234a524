#pragma once
// The permission check of the page's calls: the access check of plugin calls against the grant
// table, the origin rule for the program's own commands, and the path test of file-system calls.
// Pure functions over the compiled-in table; the host calls them before anything runs.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kelbo::permissions {

// "plugin:<plugin>|<command>": how the page names a plugin call, and how refusals name it.
std::string command_key(std::string_view plugin, std::string_view command);

// A plugin call from the window `window_label`; `origin_is_app_page` is true only for the
// application's own page. Refuses with "Command <key> not allowed by ACL".
Status check_plugin_call(std::string_view plugin, std::string_view command,
                         std::string_view window_label, bool origin_is_app_page);

// One of the program's own commands (`known`: the dispatcher has a row for it). The own page may
// call them unchecked, an unknown name answers "Command <name> not found"; a remote page has no
// grant at all: "Command <name> not allowed by ACL".
Status check_own_command(std::string_view name, bool known, bool origin_is_app_page);

// The path test of the file-system command `command` for an absolute `path`: some allow pattern
// of the command's scopes or of the plugin's global scope must match, and no deny pattern.
// `app_data` stands in for "$APPDATA"; without it those patterns match nothing. Refuses with
// "forbidden path: <path>".
Status check_fs_path(std::string_view command, const std::filesystem::path& path,
                     const std::optional<std::filesystem::path>& app_data);

// Glob over '/'-separated paths: "**" matches anything, '*' anything but '/', '?' one character
// but '/', and '\' takes the next character literally.
bool glob_match(std::string_view pattern, std::string_view text);

} // namespace kelbo::permissions
