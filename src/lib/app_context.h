#pragma once
// The compiled-in application context, built once at start-up and read-only afterwards.
#include <string>

#include "common/result.h"
#include "host/web_host.h"
#include "lib/page_assets.h"

namespace kelbo {

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    host::WindowConfig window;
    std::string window_icon_png;  // empty when the icon could not be read
    assets::PageAssetSet assets;
};

Result<AppContext> build_app_context(assets::PageAssetSet assets);

} // namespace kelbo
