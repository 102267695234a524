#include "platform/paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace kelbo::platform {

namespace fs = std::filesystem;

namespace {
constexpr const char* kIdentifier = "com.kelbo.canvas";

std::optional<fs::path> env_path(const char* name) {
    const char* v = std::getenv(name);
    if (v && *v == '/') return fs::path(v);
    return std::nullopt;
}
} // namespace

std::optional<fs::path> home_dir() {
    if (auto h = env_path("HOME")) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return fs::path(pw->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> app_data_dir() {
    if (auto d = env_path("XDG_DATA_HOME")) return *d / kIdentifier;
    if (auto h = home_dir()) return *h / ".local" / "share" / kIdentifier;
    return std::nullopt;
}

std::optional<fs::path> app_config_dir() { return app_data_dir(); }

std::optional<fs::path> documents_dir() {
    if (auto d = env_path("XDG_DOCUMENTS_DIR")) return d;
    if (auto h = home_dir()) return *h / "Documents";
    return std::nullopt;
}

std::optional<fs::path> executable_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

} // namespace kelbo::platform
