#include "lib/permissions_table.h"

namespace kelbo::permissions {

namespace {
#include "../../manifest/permissions_table.inc"
} // namespace

std::span<const GrantEntry> grant_entries() {
    return kGrants;
}
std::span<const PermissionScope> command_scopes() {
    return kCommandScopes;
}
const PermissionScope& fs_global_scope() {
    return kFsGlobalScope;
}

} // namespace kelbo::permissions
