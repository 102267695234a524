// Placeholder until the resource-pack store lands: no pack is ever active.
#include "lib/resource_store.h"

namespace kelbo::resources {

std::filesystem::path resources_root(const std::filesystem::path& app_data) {
    return app_data / "dist";
}
std::optional<ResourceState> read_resource_state(const std::filesystem::path&) {
    return std::nullopt;
}
std::optional<std::filesystem::path> active_pack_dir(const std::filesystem::path&,
                                                     const std::string&) {
    return std::nullopt;
}
void check_resource_boot(const std::filesystem::path&) {}

} // namespace kelbo::resources
