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
    return AppContext{config.value("productName", ""),
                      config.value("version", ""),
                      config.value("identifier", ""),
                      window,
                      std::string(manifest::window_icon_png()),
                      std::move(page_assets)};
}

} // namespace kelbo
