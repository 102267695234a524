#include "lib/path_plugin.h"

#include <cstdlib>
#include <filesystem>

#include "platform/paths.h"

namespace kelbo {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::optional<fs::path> xdg(const char* env, const char* fallback_under_home) {
    if (const char* v = std::getenv(env); v && *v == '/') return fs::path(v);
    if (auto h = platform::home_dir()) return *h / fallback_under_home;
    return std::nullopt;
}

std::optional<fs::path> base_directory(const std::string& name) {
    if (name == "AppData" || name == "AppConfig" || name == "AppLocalData") return platform::app_data_dir();
    if (name == "AppCache") {
        auto base = xdg("XDG_CACHE_HOME", ".cache");
        if (base) return *base / "com.kelbo.canvas";
        return std::nullopt;
    }
    if (name == "AppLog") {
        auto d = platform::app_data_dir();
        if (d) return *d / "logs";
        return std::nullopt;
    }
    if (name == "Document") return platform::documents_dir();
    if (name == "Download") return xdg("XDG_DOWNLOAD_DIR", "Downloads");
    if (name == "Desktop") return xdg("XDG_DESKTOP_DIR", "Desktop");
    if (name == "Picture") return xdg("XDG_PICTURES_DIR", "Pictures");
    if (name == "Video") return xdg("XDG_VIDEOS_DIR", "Videos");
    if (name == "Audio") return xdg("XDG_MUSIC_DIR", "Music");
    if (name == "Home") return platform::home_dir();
    if (name == "Temp") return fs::temp_directory_path();
    return std::nullopt;
}

std::vector<std::string> strings_of(const Json& v) {
    std::vector<std::string> out;
    if (v.is_array())
        for (auto& e : v)
            if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

CommandAnswer text(const std::string& s) { return CommandAnswer::json(Json(s).dump()); }

} // namespace

std::optional<CommandAnswer> path_plugin_call(const std::string& command, const Json& args) {
    if (command == "resolve_directory") {
        auto base = base_directory(args.value("directory", ""));
        if (!base) return CommandAnswer::error("unknown path");
        fs::path p = *base;
        if (args.contains("path") && args["path"].is_string()) p /= args["path"].get<std::string>();
        return text(p.lexically_normal().string());
    }
    if (command == "join" || command == "resolve") {
        fs::path p;
        for (auto& part : strings_of(args.value("paths", Json::array()))) p /= part;
        if (command == "resolve" && p.is_relative()) p = fs::current_path() / p;
        std::string s = p.lexically_normal().string();
        if (s.size() > 1 && s.back() == '/') s.pop_back();
        return text(s.empty() ? "." : s);
    }
    std::string path = args.value("path", "");
    if (command == "normalize") {
        std::string s = fs::path(path).lexically_normal().string();
        if (s.size() > 1 && s.back() == '/') s.pop_back();
        return text(s);
    }
    if (command == "dirname") return text(fs::path(path).parent_path().string());
    if (command == "basename") {
        std::string name = fs::path(path).filename().string();
        std::string ext = args.value("ext", "");
        if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext))
            name.resize(name.size() - ext.size());
        return text(name);
    }
    if (command == "extname") {
        std::string ext = fs::path(path).extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        return text(ext);
    }
    if (command == "is_absolute") return CommandAnswer::json(fs::path(path).is_absolute() ? "true" : "false");
    return std::nullopt;
}

} // namespace kelbo
