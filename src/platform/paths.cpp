#include "platform/paths.h"

#include <cstdlib>
#include <iterator>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "common/file_read.h"

namespace kelbo::platform {

namespace fs = std::filesystem;

namespace {
constexpr const char* kIdentifier = "com.kelbo.canvas";

std::optional<fs::path> env_path(const char* name) {
    const char* v = std::getenv(name);
    if (v && *v == '/') return fs::path(v);
    return std::nullopt;
}

struct UserDirName {
    const char* key;              // in user-dirs.dirs and the environment
    const char* english_default;  // under the home folder
};

UserDirName name_of(UserDir kind) {
    switch (kind) {
    case UserDir::desktop: return {"XDG_DESKTOP_DIR", "Desktop"};
    case UserDir::documents: return {"XDG_DOCUMENTS_DIR", "Documents"};
    case UserDir::download: return {"XDG_DOWNLOAD_DIR", "Downloads"};
    case UserDir::music: return {"XDG_MUSIC_DIR", "Music"};
    case UserDir::pictures: return {"XDG_PICTURES_DIR", "Pictures"};
    case UserDir::videos: return {"XDG_VIDEOS_DIR", "Videos"};
    }
    return {"", ""};
}

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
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

std::optional<fs::path> user_dirs_entry(std::string_view file_text, std::string_view key,
                                        const fs::path& home) {
    std::optional<fs::path> found;
    while (!file_text.empty()) {
        std::size_t end = file_text.find('\n');
        std::string_view line = file_text.substr(0, end);
        file_text.remove_prefix(end == std::string_view::npos ? file_text.size() : end + 1);

        line = skip_blanks(line);
        if (!line.starts_with(key)) continue;
        line = skip_blanks(line.substr(key.size()));
        if (!line.starts_with('=')) continue;
        line = skip_blanks(line.substr(1));
        if (!line.starts_with('"')) continue;
        line.remove_prefix(1);
        bool under_home = line.starts_with("$HOME");
        if (under_home) line.remove_prefix(5);
        else if (!line.starts_with('/')) continue;
        std::size_t close = line.rfind('"');
        if (close == std::string_view::npos) continue;
        std::string value(line.substr(0, close));
        if (!value.empty() && value.back() == '/') value.pop_back();
        if (!under_home) {
            found = fs::path(value);
            continue;
        }
        while (!value.empty() && value.front() == '/') value.erase(0, 1);
        found = value.empty() ? home : home / value;
    }
    return found;
}

std::optional<fs::path> user_dir(UserDir kind) {
    UserDirName name = name_of(kind);
    auto home = home_dir();
    if (home) {
        fs::path config = env_path("XDG_CONFIG_HOME").value_or(*home / ".config");
        if (auto text = read_small_file(config / "user-dirs.dirs"))
            if (auto entry = user_dirs_entry(*text, name.key, *home)) return entry;
    }
    if (auto d = env_path(name.key)) return d;
    if (home) return *home / name.english_default;
    return std::nullopt;
}

std::optional<fs::path> documents_dir() { return user_dir(UserDir::documents); }

std::optional<fs::path> executable_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

} // namespace kelbo::platform
