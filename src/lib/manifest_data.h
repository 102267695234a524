#pragma once
#include <string_view>

namespace kelbo::manifest {

// manifest/app.json as compiled in.
std::string_view app_config_json();
// manifest/icons/32x32.png as compiled in.
std::string_view window_icon_png();

} // namespace kelbo::manifest
