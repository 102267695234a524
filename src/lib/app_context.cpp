#include "lib/app_context.h"

#include <nlohmann/json.hpp>

#include "lib/manifest_data.h"

namespace kelbo {

Result<AppContext> build_app_context(assets::PageAssetSet page_assets) {
    auto config = nlohmann::json::parse(manifest::app_config_json(), nullptr, false);
    if (!config.is_object() || !config.contains("windows") || config["windows"].empty())
        return fail("the compiled-in configuration is unreadable");
    const auto& w = config["windows"][0];
    host::WindowConfig window;
    window.label = w.value("label", "main");
    window.title = w.value("title", "");
    window.url = w.value("url", "index.html");
    window.width = w.value("width", 800);
    window.height = w.value("height", 600);
    window.min_width = w.value("minWidth", 0);
    window.min_height = w.value("minHeight", 0);
    window.center = w.value("center", false);
    window.decorations = w.value("decorations", true);
    const std::string version = config.value("version", "");
    auto parts = parse_semver(version);
    if (!parts) return fail("the compiled-in version is not a semantic version: " + version);
    AppContext ctx{config.value("productName", ""),
                   version,
                   config.value("identifier", ""),
                   *parts,
                   {},
                   {},
                   {},
                   window,
                   std::string(manifest::window_icon_png()),
                   std::move(page_assets)};
    if (config.contains("package") && config["package"].is_object()) {
        const auto& pkg = config["package"];
        ctx.package_name = pkg.value("name", "");
        ctx.description = pkg.value("description", "");
        if (pkg.contains("authors") && pkg["authors"].is_array())
            for (const auto& a : pkg["authors"])
                if (a.is_string()) ctx.authors.push_back(a.get<std::string>());
    }
    return ctx;
}

std::optional<std::array<unsigned, 3>> parse_semver(std::string_view version) {
    std::string_view core = version.substr(0, version.find_first_of("-+"));
    if (core.size() != version.size() && core.size() + 1 == version.size()) return std::nullopt;
    std::array<unsigned, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        std::size_t end = i < 2 ? core.find('.') : core.size();
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view part = core.substr(0, end);
        // Digits only, no leading zero, small enough for a number.
        if (part.empty() || part.size() > 9 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        unsigned v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        out[i] = v;
        core.remove_prefix(i < 2 ? end + 1 : end);
    }
    return out;
}

} // namespace kelbo
