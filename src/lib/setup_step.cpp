#include "lib/setup_step.h"

#include <filesystem>

#include "lib/resource_store.h"
#include "lib/window_sizing.h"
#include "platform/paths.h"

namespace kelbo {

namespace fs = std::filesystem;

bool window_state_exists(const ShellApp&) {
    auto dir = platform::app_config_dir();
    if (!dir) return false;
    std::error_code ec;
    return fs::exists(fs::symlink_status(*dir / ".window-state.json", ec));
}

void setup_app(host::WebHost& host, const ShellApp& app) {
    if (app.app_data) {
        resources::check_resource_boot(*app.app_data);
        std::error_code ec;
        fs::remove_all(*app.app_data / "update", ec);
    }
    if (window_state_exists(app)) return;
    if (auto monitor = host.primary_monitor()) {
        // GDK reports the monitor in logical units; its physical size is that times the scale.
        LogicalSize size = first_run_window_size(monitor->width * monitor->scale,
                                                 monitor->height * monitor->scale, monitor->scale);
        host.set_size(size.width, size.height);
    }
    host.center();
    host.maximize();
}

} // namespace kelbo
