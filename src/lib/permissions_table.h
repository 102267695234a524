#pragma once
// The compiled-in grant table of the page's plugin calls (data in manifest/permissions_table.inc).
#include <span>
#include <string_view>

namespace kelbo::permissions {

// Allow and deny patterns of one scope; a pattern may begin with "$APPDATA".
struct PermissionScope {
    int number;
    std::span<const std::string_view> allow;
    std::span<const std::string_view> deny;
};

struct GrantEntry {
    std::string_view plugin;
    std::string_view command;
    bool local;                                // the application's own page, not a remote URL
    std::span<const std::string_view> windows; // window-label globs
    int scope;                                 // command scope number; 0: none
};

std::span<const GrantEntry> grant_entries();
std::span<const PermissionScope> command_scopes();
const PermissionScope& fs_global_scope();

} // namespace kelbo::permissions
