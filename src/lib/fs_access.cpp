#include "lib/fs_access.h"

#include "lib/permissions.h"

namespace kelbo {

FsAccess granted_fs_access(std::optional<std::filesystem::path> app_data) {
    return {[app_data = std::move(app_data)](std::string_view command,
                                             const std::filesystem::path& path) {
        return permissions::check_fs_path(command, path, app_data);
    }};
}

} // namespace kelbo
