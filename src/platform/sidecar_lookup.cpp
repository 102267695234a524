#include "platform/sidecar_lookup.h"

#include <mutex>
#include <sys/stat.h>

#include "common/text_format.h"
#include "platform/paths.h"

namespace kelbo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotFound = "未找到内置 {} 组件，请重新安装客户端（安装包可能不完整）";
constexpr const char* kTriple = "x86_64-unknown-linux-gnu";

std::mutex g_override_mutex;
std::optional<fs::path> g_override;

bool names_regular_file(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

Result<fs::path> find_sidecar_from(const std::string& name, const std::optional<fs::path>& dir) {
    if (dir && !dir->empty()) {
        const std::string triple = name + "-" + kTriple;
        // In bin/ the plain name wins; beside the executable the triple name does. An installed
        // program outside the system's own folder has its links in PREFIX/libexec/kelbo, off PATH.
        const fs::path candidates[] = {*dir / "bin" / name, *dir / "bin" / triple,
                                       *dir / ".." / "libexec" / "kelbo" / name, *dir / triple,
                                       *dir / name};
        for (const auto& c : candidates)
            if (names_regular_file(c))
                return c;
    }
    return fail(format_text(kNotFound, name));
}

Result<fs::path> find_sidecar(const std::string& name) {
    std::optional<fs::path> dir;
    {
        std::lock_guard lock(g_override_mutex);
        dir = g_override;
    }
    if (!dir)
        dir = executable_dir();
    return find_sidecar_from(name, dir);
}

void set_sidecar_dir_for_tests(std::optional<fs::path> dir) {
    std::lock_guard lock(g_override_mutex);
    g_override = std::move(dir);
}

} // namespace kelbo::platform
