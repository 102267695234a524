#pragma once
// The page's own URL scheme: files of the active resource pack, else the compiled-in front end.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/page_assets.h"

namespace kelbo {

struct SchemeAnswer {
    int status = 200;
    std::string mime;
    std::shared_ptr<const std::string> body;
    // Every answer carries exactly Content-Type and "Cache-Control: no-store".
};

// `path` is the request URI's path without the query. `app_data` is the application data folder
// (none when it cannot be resolved); `builtin_version` the compiled-in front end's version.
SchemeAnswer serve_scheme_request(std::string_view path,
                                  const std::optional<std::filesystem::path>& app_data,
                                  const assets::PageAssetSet& assets,
                                  const std::string& builtin_version);

} // namespace kelbo
