#pragma once
// Resource packs: front ends installed at run time under <app data>/dist/<version>/, with the
// state in <app data>/dist/active.json.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace kelbo::resources {

struct ResourceState {
    std::optional<std::string> version;
    std::optional<std::string> previous;
    bool attempted = false;
};

// <app data>/dist
std::filesystem::path resources_root(const std::filesystem::path& app_data);
std::optional<ResourceState> read_resource_state(const std::filesystem::path& app_data);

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
