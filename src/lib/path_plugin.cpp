#include "lib/path_plugin.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "common/sys_error.h"
#include "lib/command_args.h"
#include "lib/json_answer.h"
#include "platform/paths.h"

namespace kelbo {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr const char* kUnknownDirectory = "unknown path";

Result<fs::path> known(std::optional<fs::path> dir) {
    if (!dir) return fail(kUnknownDirectory);
    return *dir;
}

Result<fs::path> under_app_data(const char* child) {
    auto d = platform::app_data_dir();
    if (!d) return fail(kUnknownDirectory);
    return *d / child;
}

Result<fs::path> cache_dir() {
    if (const char* v = std::getenv("XDG_CACHE_HOME"); v && *v == '/')
        return fs::path(v) / "com.kelbo.canvas";
    if (auto h = platform::home_dir()) return *h / ".cache" / "com.kelbo.canvas";
    return fail(kUnknownDirectory);
}

Result<fs::path> temp_dir() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) return fail(sys_error_text(ec.value()));
    return dir;
}

Result<fs::path> base_directory(const std::string& name) {
    using platform::UserDir;
    if (name == "AppData" || name == "AppConfig" || name == "AppLocalData")
        return known(platform::app_data_dir());
    if (name == "AppCache") return cache_dir();
    if (name == "AppLog") return under_app_data("logs");
    static const std::pair<const char*, UserDir> user_dirs[] = {
        {"Document", UserDir::documents}, {"Download", UserDir::download},
        {"Desktop", UserDir::desktop},    {"Picture", UserDir::pictures},
        {"Video", UserDir::videos},       {"Audio", UserDir::music},
    };
    for (const auto& [key, kind] : user_dirs)
        if (name == key) return known(platform::user_dir(kind));
    if (name == "Home") return known(platform::home_dir());
    if (name == "Temp") return temp_dir();
    return fail(kUnknownDirectory);
}

CommandAnswer text(const std::string& s) { return json_answer(s); }

std::string without_trailing_slash(std::string s) {
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Reads the arguments first: a value of the wrong type answers the argument error.
#define KELBO_ARG(var, expr)                                                                       \
    auto var = (expr);                                                                             \
    if (!var) return CommandAnswer::error(var.error());

} // namespace

std::optional<CommandAnswer> path_plugin_call(const std::string& command, const Json& args) {
    if (command == "resolve_directory") {
        KELBO_ARG(directory, arg_text(command, args, "directory"));
        KELBO_ARG(child, arg_optional_text(command, args, "path"));
        auto base = base_directory(*directory);
        if (!base) return CommandAnswer::error(base.error());
        fs::path p = *base;
        if (*child) p /= **child;
        return text(p.lexically_normal().string());
    }
    if (command == "join" || command == "resolve") {
        KELBO_ARG(parts, arg_text_list(command, args, "paths"));
        fs::path p;
        for (const auto& part : *parts) p /= part;
        if (command == "resolve" && p.is_relative()) {
            std::error_code ec;
            fs::path here = fs::current_path(ec);
            if (ec) return CommandAnswer::error(sys_error_text(ec.value()));
            p = here / p;
        }
        std::string s = without_trailing_slash(p.lexically_normal().string());
        return text(s.empty() ? "." : s);
    }
    static const char* const on_one_path[] = {"normalize", "dirname", "basename", "extname",
                                              "is_absolute"};
    if (std::find(std::begin(on_one_path), std::end(on_one_path), command) == std::end(on_one_path))
        return std::nullopt;
    KELBO_ARG(path, arg_text(command, args, "path"));
    if (command == "normalize") return text(without_trailing_slash(fs::path(*path).lexically_normal().string()));
    if (command == "dirname") return text(fs::path(*path).parent_path().string());
    if (command == "basename") {
        KELBO_ARG(ext, arg_optional_text(command, args, "ext"));
        std::string name = fs::path(*path).filename().string();
        if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() && name.ends_with(**ext))
            name.resize(name.size() - (*ext)->size());
        return text(name);
    }
    if (command == "extname") {
        std::string ext = fs::path(*path).extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        return text(ext);
    }
    return CommandAnswer::json(fs::path(*path).is_absolute() ? "true" : "false");
}

#undef KELBO_ARG

} // namespace kelbo
