#pragma once
// Resource packs: front ends installed at run time under <app data>/dist/<version>/, with the
// state in <app data>/dist/active.json.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace kelbo::resources {

struct ResourceState {
    std::optional<std::string> version;
    std::optional<std::string> previous;
    bool attempted = false;
};

// Three dot-separated groups of 1 to 6 ASCII digits ("1.1.2"); a version that passes is safe as
// a folder name.
bool validate_version(std::string_view version);
// Compares two versions that pass validate_version group by group as numbers: <0, 0 or >0.
int compare_versions(std::string_view a, std::string_view b);

// <app data>/dist
std::filesystem::path resources_root(const std::filesystem::path& app_data);
// The active pack as active.json says now (the file is parsed again whenever it changed): none
// unless active.json parses, its version passes the syntax
// and that version's folder holds index.html. `previous` is kept only when valid and different
// from the version.
std::optional<ResourceState> read_resource_state(const std::filesystem::path& app_data);
// Replaces active.json whole (temporary file and rename, so a crash never leaves half a state).
Status write_resource_state(const std::filesystem::path& app_data, const std::string& version,
                            const std::optional<std::string>& previous, bool attempted);

// The folder of the pack that the page scheme must serve now, or none when the compiled-in front
// end is to be served (no state, no version, no complete pack, or a pack older than
// `builtin_version`).
std::optional<std::filesystem::path> active_pack_dir(const std::filesystem::path& app_data,
                                                     const std::string& builtin_version);

// The commands; `app_data` is the application data folder.
Result<nlohmann::json> resources_info(const std::filesystem::path& app_data);
Result<std::string> install_resources(const std::filesystem::path& app_data,
                                      const std::string& version);
Status resources_boot_attempt(const std::filesystem::path& app_data);
Status resources_boot_ok(const std::filesystem::path& app_data);
// The setup step's rollback of a pack whose boot was attempted but never confirmed.
void check_resource_boot(const std::filesystem::path& app_data);

} // namespace kelbo::resources
