#include "lib/page_plugins.h"

#include <filesystem>

#include "common/text_format.h"
#include "lib/path_plugin.h"

namespace kelbo {

namespace {

using Json = nlohmann::json;

CommandAnswer null_answer() { return CommandAnswer::null(); }

std::optional<host::ResizeEdge> edge_of(const std::string& direction) {
    using host::ResizeEdge;
    static const std::pair<const char*, ResizeEdge> table[] = {
        {"North", ResizeEdge::north},         {"South", ResizeEdge::south},
        {"East", ResizeEdge::east},           {"West", ResizeEdge::west},
        {"NorthEast", ResizeEdge::north_east}, {"NorthWest", ResizeEdge::north_west},
        {"SouthEast", ResizeEdge::south_east}, {"SouthWest", ResizeEdge::south_west},
    };
    for (auto& [name, edge] : table)
        if (direction == name) return edge;
    return std::nullopt;
}

Json monitor_json(const host::MonitorInfo& m) {
    // Sizes and positions in physical pixels, as the page's window module expects.
    return {{"name", m.name.empty() ? Json(nullptr) : Json(m.name)},
            {"size", {{"width", static_cast<int>(m.width * m.scale)}, {"height", static_cast<int>(m.height * m.scale)}}},
            {"position", {{"x", static_cast<int>(m.x * m.scale)}, {"y", static_cast<int>(m.y * m.scale)}}},
            {"scaleFactor", m.scale}};
}

std::optional<CommandAnswer> window_call(host::WebHost& host, const std::string& command,
                                         const Json& args) {
    if (command == "minimize") return host.minimize(), null_answer();
    if (command == "toggle_maximize" || command == "internal_toggle_maximize")
        return host.toggle_maximize(), null_answer();
    if (command == "maximize") return host.maximize(), null_answer();
    if (command == "unmaximize") return host.unmaximize(), null_answer();
    if (command == "is_maximized") return CommandAnswer::json(host.is_maximized() ? "true" : "false");
    if (command == "is_visible") return CommandAnswer::json(host.is_visible() ? "true" : "false");
    if (command == "close") return host.request_close(), null_answer();
    if (command == "hide") return host.hide(), null_answer();
    if (command == "show") return host.show(), null_answer();
    if (command == "set_focus") return host.set_focus(), null_answer();
    if (command == "destroy") return host.destroy(), null_answer();
    if (command == "start_dragging") return host.start_dragging(), null_answer();
    if (command == "start_resize_dragging") {
        auto edge = edge_of(args.value("direction", ""));
        if (!edge) return CommandAnswer::error("unknown resize direction");
        host.start_resize_dragging(*edge);
        return null_answer();
    }
    if (command == "available_monitors") {
        Json list = Json::array();
        for (auto& m : host.monitors()) list.push_back(monitor_json(m));
        return CommandAnswer::json(list.dump());
    }
    if (command == "primary_monitor") {
        auto m = host.primary_monitor();
        return CommandAnswer::json(m ? monitor_json(*m).dump() : "null");
    }
    return std::nullopt;
}

std::optional<CommandAnswer> event_call(host::WebHost& host, const std::string& command,
                                        const Json& args) {
    if (!args.contains("event") || !args["event"].is_string())
        return CommandAnswer::error("event name missing");
    std::string event = args["event"];
    if (command == "listen") return host.listen_event(event), null_answer();
    if (command == "unlisten") return host.unlisten_event(event), null_answer();
    if (command == "emit" || command == "emit_to") {
        host.emit(event, args.contains("payload") ? args["payload"] : Json(nullptr));
        return null_answer();
    }
    return std::nullopt;
}

} // namespace

void handle_plugin_call(host::WebHost& host, ShellApp& app, host::PageCall call) {
    std::string_view name = call.name;
    auto bar = name.find('|');
    if (name.rfind("plugin:", 0) != 0 || bar == std::string_view::npos) {
        call.reply(CommandAnswer::error(format_text("Command {} not found", call.name)));
        return;
    }
    std::string plugin(name.substr(7, bar - 7));
    std::string command(name.substr(bar + 1));

    std::optional<CommandAnswer> answer;
    if (plugin == "window") answer = window_call(host, command, call.args);
    else if (plugin == "event") answer = event_call(host, command, call.args);
    else if (plugin == "path") answer = path_plugin_call(command, call.args);
    (void)app;
    if (!answer) answer = CommandAnswer::error(format_text("Command {} not found", call.name));
    call.reply(std::move(*answer));
}

} // namespace kelbo
