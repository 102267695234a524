#pragma once
// The saved placement of the main window, ".window-state.json" in the configuration folder.
#include <filesystem>
#include <optional>

namespace kelbo::host {

struct WindowPlacement {
    int width = 0, height = 0;  // logical size of the restored (not maximized) window
    int x = 0, y = 0;
    bool has_position = false;
    bool maximized = false;
    bool fullscreen = false;
    std::optional<bool> decorations{};  // system title bar and frame; none: the configured value
};

std::optional<WindowPlacement> read_window_state(const std::filesystem::path& file);
bool write_window_state(const std::filesystem::path& file, const WindowPlacement& placement);

} // namespace kelbo::host
