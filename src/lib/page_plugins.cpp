#include "lib/page_plugins.h"

#include <utility>
#include <filesystem>

#include "common/text_format.h"

#include "lib/fs_access.h"
#include "lib/fs_plugin.h"
#include "lib/path_plugin.h"
#include "lib/permissions.h"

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

CommandAnswer json_answer(const Json& value) { return CommandAnswer::json(value.dump()); }

// Sizes and positions of the window as the page's window module reads them: physical pixels.
Json physical_size(int width, int height, int scale) {
    return {{"width", width * scale}, {"height", height * scale}};
}
Json physical_position(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

// The getters that only read the window: one row per command.
std::optional<CommandAnswer> window_query(const host::WebHost& host, const std::string& command) {
    using Facts = host::WindowFacts;
    static const std::pair<std::string_view, Json (*)(const Facts&)> queries[] = {
        {"title", [](const Facts& f) { return Json(f.title); }},
        {"inner_size", [](const Facts& f) { return physical_size(f.inner_width, f.inner_height, f.scale); }},
        {"outer_size", [](const Facts& f) { return physical_size(f.outer_width, f.outer_height, f.scale); }},
        {"inner_position", [](const Facts& f) { return physical_position(f.inner_x, f.inner_y, f.scale); }},
        {"outer_position", [](const Facts& f) { return physical_position(f.outer_x, f.outer_y, f.scale); }},
        {"scale_factor", [](const Facts& f) { return Json(static_cast<double>(f.scale)); }},
        {"is_fullscreen", [](const Facts& f) { return Json(f.fullscreen); }},
        {"is_minimized", [](const Facts& f) { return Json(f.minimized); }},
        {"is_focused", [](const Facts& f) { return Json(f.focused); }},
        {"is_decorated", [](const Facts& f) { return Json(f.decorated); }},
        {"is_resizable", [](const Facts& f) { return Json(f.resizable); }},
        {"current_monitor", [](const Facts& f) { return f.monitor ? monitor_json(*f.monitor) : Json(nullptr); }},
        {"theme", [](const Facts& f) { return Json(f.dark_theme ? "dark" : "light"); }},
    };
    for (const auto& [name, read] : queries)
        if (name == command) return json_answer(read(host.window_facts()));
    return std::nullopt;
}

// The app plugin's queries about the program itself.
std::optional<CommandAnswer> app_call(const AppContext& context, const std::string& command) {
    if (command == "name") return json_answer(context.product_name);
    if (command == "version") return json_answer(context.version);
    if (command == "identifier") return json_answer(context.identifier);
    if (command == "framework_version") return json_answer(host::WebHost::engine_version());
    return std::nullopt;
}

std::optional<CommandAnswer> window_call(host::WebHost& host, const std::string& command,
                                         const Json& args) {
    if (auto answer = window_query(host, command)) return answer;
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

void dialog_call(host::WebHost& host, const std::string& command, const Json& args,
                 std::function<void(CommandAnswer)> reply) {
    host::WebHost::FileDialog d;
    d.save = command == "save";
    d.directory = !d.save && args.value("directory", false);
    d.multiple = !d.save && args.value("multiple", false);
    d.title = args.contains("title") && args["title"].is_string() ? args["title"].get<std::string>() : "";
    d.default_path = args.contains("defaultPath") && args["defaultPath"].is_string()
                         ? args["defaultPath"].get<std::string>()
                         : "";
    if (args.contains("filters") && args["filters"].is_array())
        for (auto& f : args["filters"]) {
            if (!f.is_object()) continue;
            std::vector<std::string> exts;
            if (f.contains("extensions") && f["extensions"].is_array())
                for (auto& e : f["extensions"])
                    if (e.is_string()) exts.push_back(e);
            d.filters.emplace_back(f.value("name", ""), std::move(exts));
        }
    bool multiple = d.multiple;
    host.run_file_dialog(d, [reply = std::move(reply), multiple](std::vector<std::string> paths) {
        if (paths.empty()) return reply(CommandAnswer::null());
        if (multiple) return reply(CommandAnswer::json(Json(paths).dump()));
        reply(CommandAnswer::json(Json(paths.front()).dump()));
    });
}

} // namespace

void handle_plugin_call(host::WebHost& host, ShellApp& app, const AppContext& context,
                        host::PageCall call) {
    std::string_view name = call.name;
    auto bar = name.find('|');
    if (name.rfind("plugin:", 0) != 0 || bar == std::string_view::npos) {
        call.reply(CommandAnswer::error(format_text("Command {} not found", call.name)));
        return;
    }
    std::string plugin(name.substr(7, bar - 7));
    std::string command(name.substr(bar + 1));

    // The host lets only the top frame of our own page in the window "main" call at all.
    if (auto allowed = permissions::check_plugin_call(plugin, command, "main", true); !allowed) {
        call.reply(CommandAnswer::error(allowed.error()));
        return;
    }

    if (plugin == "fs" || (plugin == "resources" && command == "close")) {
        // File work can move tens of megabytes: keep it off the window's thread.
        app.blocking->post([call = std::move(call), data = app.app_data, command]() {
            auto answer = fs_plugin_call(command, call.args, call.binary, granted_fs_access(data));
            call.reply(answer ? std::move(*answer)
                              : CommandAnswer::error(format_text("Command {} not found", call.name)));
        });
        return;
    }
    if (plugin == "dialog") {
        dialog_call(host, command, call.args, call.reply);
        return;
    }

    std::optional<CommandAnswer> answer;
    if (plugin == "app") answer = app_call(context, command);
    else if (plugin == "window") answer = window_call(host, command, call.args);
    else if (plugin == "event") answer = event_call(host, command, call.args);
    else if (plugin == "path") answer = path_plugin_call(command, call.args);
    if (!answer) answer = CommandAnswer::error(format_text("Command {} not found", call.name));
    call.reply(std::move(*answer));
}

} // namespace kelbo
