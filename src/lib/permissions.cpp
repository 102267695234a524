#include "lib/permissions.h"

#include <vector>

#include "common/text_format.h"
#include "lib/permissions_table.h"

namespace kelbo::permissions {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotAllowed = "Command {} not allowed by ACL";
constexpr const char* kNotFound = "Command {} not found";
constexpr const char* kForbiddenPath = "forbidden path: {}";
constexpr std::string_view kAppDataVariable = "$APPDATA";

bool any_glob_matches(std::span<const std::string_view> patterns, std::string_view text) {
    for (std::string_view pattern : patterns)
        if (glob_match(pattern, text))
            return true;
    return false;
}

// Entries of the key that hold for this caller; every entry of ours is for the own page.
std::vector<const GrantEntry*> kept_entries(std::string_view plugin, std::string_view command,
                                            std::string_view window_label,
                                            bool origin_is_app_page) {
    std::vector<const GrantEntry*> kept;
    for (const GrantEntry& entry : grant_entries()) {
        if (entry.plugin != plugin || entry.command != command)
            continue;
        if (entry.local != origin_is_app_page)
            continue;
        if (any_glob_matches(entry.windows, window_label))
            kept.push_back(&entry);
    }
    return kept;
}

// A folder path as glob text that matches only itself.
std::string escape_glob(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string without_trailing_slash(std::string text) {
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The pattern with "$APPDATA" replaced; none when it needs a folder that is not known.
std::optional<std::string> expand(std::string_view pattern,
                                  const std::optional<std::string>& app_data) {
    if (!pattern.starts_with(kAppDataVariable))
        return std::string(pattern);
    if (!app_data)
        return std::nullopt;
    return escape_glob(*app_data) + std::string(pattern.substr(kAppDataVariable.size()));
}

bool scope_list_matches(std::span<const std::string_view> patterns, std::string_view path,
                        const std::optional<std::string>& app_data) {
    for (std::string_view pattern : patterns) {
        auto expanded = expand(pattern, app_data);
        if (expanded && glob_match(*expanded, path))
            return true;
    }
    return false;
}

const PermissionScope* scope_by_number(int number) {
    for (const PermissionScope& scope : command_scopes())
        if (scope.number == number)
            return &scope;
    return nullptr;
}

} // namespace

std::string command_key(std::string_view plugin, std::string_view command) {
    return format_text("plugin:{}|{}", plugin, command);
}

Status check_plugin_call(std::string_view plugin, std::string_view command,
                         std::string_view window_label, bool origin_is_app_page) {
    if (kept_entries(plugin, command, window_label, origin_is_app_page).empty())
        return fail(format_text(kNotAllowed, command_key(plugin, command)));
    return {};
}

Status check_own_command(std::string_view name, bool known, bool origin_is_app_page) {
    // The table has no grant for our own commands, so a remote page finds none.
    if (!origin_is_app_page)
        return fail(format_text(kNotAllowed, name));
    if (!known)
        return fail(format_text(kNotFound, name));
    return {};
}

Status check_fs_path(std::string_view command, const fs::path& path,
                     const std::optional<fs::path>& app_data) {
    const auto refuse = [&] { return fail(format_text(kForbiddenPath, path.native())); };
    if (!path.is_absolute())
        return refuse();
    // Matched on the lexical form, so "<app data>/../x" cannot pass as a path below the folder.
    const std::string target = without_trailing_slash(path.lexically_normal().native());
    std::optional<std::string> folder;
    if (app_data && app_data->is_absolute())
        folder = without_trailing_slash(app_data->lexically_normal().native());

    std::vector<const PermissionScope*> scopes;
    for (const GrantEntry* entry : kept_entries("fs", command, "main", true))
        if (entry->scope != 0)
            if (const PermissionScope* scope = scope_by_number(entry->scope))
                scopes.push_back(scope);
    scopes.push_back(&fs_global_scope());

    bool allowed = false;
    for (const PermissionScope* scope : scopes) {
        if (scope_list_matches(scope->deny, target, folder))
            return refuse();
        allowed = allowed || scope_list_matches(scope->allow, target, folder);
    }
    if (!allowed)
        return refuse();
    return {};
}

bool glob_match(std::string_view pattern, std::string_view text) {
    if (pattern.empty())
        return text.empty();
    if (pattern.starts_with("**")) {
        std::string_view rest = pattern.substr(2);
        for (std::size_t skip = 0; skip <= text.size(); ++skip)
            if (glob_match(rest, text.substr(skip)))
                return true;
        return false;
    }
    switch (pattern[0]) {
    case '*': {
        std::string_view rest = pattern.substr(1);
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (glob_match(rest, text.substr(skip)))
                return true;
            if (skip < text.size() && text[skip] == '/')
                break;
        }
        return false;
    }
    case '?':
        return !text.empty() && text[0] != '/' && glob_match(pattern.substr(1), text.substr(1));
    case '\\':
        if (pattern.size() < 2)
            return false;
        return !text.empty() && text[0] == pattern[1] &&
               glob_match(pattern.substr(2), text.substr(1));
    default:
        return !text.empty() && text[0] == pattern[0] &&
               glob_match(pattern.substr(1), text.substr(1));
    }
}

} // namespace kelbo::permissions
