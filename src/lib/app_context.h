#pragma once
// The compiled-in application context, built once at start-up and read-only afterwards.
#include <array>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "common/result.h"
#include "host/web_host.h"
#include "lib/page_assets.h"

namespace kelbo {

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::array<unsigned, 3> version_parts{};  // major, minor, patch of `version`
    std::string package_name;
    std::vector<std::string> authors;
    std::string description;
    host::WindowConfig window;
    std::string window_icon_png;  // empty when the icon could not be read
    assets::PageAssetSet assets;
};

Result<AppContext> build_app_context(assets::PageAssetSet assets);

// "1.2.3" (with an optional "-pre" or "+build" part) as its three numbers; nullopt otherwise.
std::optional<std::array<unsigned, 3>> parse_semver(std::string_view version);

} // namespace kelbo
