#include "host/window_state.h"

#include <nlohmann/json.hpp>

#include "common/atomic_write.h"
#include "common/file_read.h"

namespace kelbo::host {

// {"main": {"width", "height", "x", "y", "maximized", "fullscreen", "decorations"}}. Visibility
// is never saved: a window hidden to the tray must come back visible.
std::optional<WindowPlacement> read_window_state(const std::filesystem::path& file) {
    auto text = read_small_file(file);
    if (!text) return std::nullopt;
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (!doc.is_object() || !doc.contains("main") || !doc["main"].is_object()) return std::nullopt;
    const auto& m = doc["main"];
    WindowPlacement p;
    auto int_of = [&](const char* key, int& out) {
        if (!m.contains(key) || !m[key].is_number_integer()) return false;
        // A value beyond what a window can be would wrap around as an int.
        auto v = m[key].get<long long>();
        if (v < -1000000 || v > 1000000) return false;
        out = static_cast<int>(v);
        return true;
    };
    auto flag_of = [&](const char* key) { return m.contains(key) && m[key].is_boolean() && m[key].get<bool>(); };
    if (!int_of("width", p.width) || !int_of("height", p.height) || p.width <= 0 || p.height <= 0)
        return std::nullopt;
    p.has_position = int_of("x", p.x) && int_of("y", p.y);
    // A flag of another type is a damaged file: read as off, never fatal.
    p.maximized = flag_of("maximized");
    p.fullscreen = flag_of("fullscreen");
    if (m.contains("decorations") && m["decorations"].is_boolean())
        p.decorations = m["decorations"].get<bool>();
    return p;
}

bool write_window_state(const std::filesystem::path& file, const WindowPlacement& p) {
    nlohmann::json m = {{"width", p.width},         {"height", p.height},
                        {"maximized", p.maximized}, {"fullscreen", p.fullscreen}};
    if (p.decorations) m["decorations"] = *p.decorations;
    if (p.has_position) {
        m["x"] = p.x;
        m["y"] = p.y;
    }
    return atomic_write(file, nlohmann::json{{"main", m}}.dump()).has_value();
}

} // namespace kelbo::host
