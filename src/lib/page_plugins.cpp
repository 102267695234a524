#include "lib/page_plugins.h"

#include <utility>

#include "common/text_format.h"

#include "lib/command_args.h"
#include "lib/fs_access.h"
#include "lib/json_answer.h"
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

std::optional<CommandAnswer> window_call(host::WebHost& host, const ShellApp& app,
                                         const std::string& command, const Json& args) {
    if (auto answer = window_query(host, command)) return answer;
    if (command == "minimize") return host.minimize(), null_answer();
    if (command == "toggle_maximize" || command == "internal_toggle_maximize")
        return host.toggle_maximize(), null_answer();
    if (command == "maximize") return host.maximize(), null_answer();
    if (command == "unmaximize") return host.unmaximize(), null_answer();
    if (command == "is_maximized") return CommandAnswer::json(host.is_maximized() ? "true" : "false");
    if (command == "is_visible") return CommandAnswer::json(host.is_visible() ? "true" : "false");
    if (command == "close") return host.request_close(), null_answer();
    if (command == "hide") {
        // Hidden, the window comes back only through the tray icon: with no host showing one it
        // goes to the taskbar instead, out of sight but within reach.
        if (app.tray_shown && app.tray_shown()) host.hide();
        else host.minimize();
        return null_answer();
    }
    if (command == "show") return host.show(), null_answer();
    if (command == "set_focus") return host.set_focus(), null_answer();
    if (command == "destroy") return host.destroy(), null_answer();
    if (command == "start_dragging") return host.start_dragging(), null_answer();
    if (command == "start_resize_dragging") {
        auto direction = arg_text(command, args, "direction");
        if (!direction) return CommandAnswer::error(direction.error());
        auto edge = edge_of(*direction);
        if (!edge) return CommandAnswer::error("unknown resize direction");
        host.start_resize_dragging(*edge);
        return null_answer();
    }
    if (command == "available_monitors") {
        Json list = Json::array();
        for (auto& m : host.monitors()) list.push_back(monitor_json(m));
        return json_answer(list);
    }
    if (command == "primary_monitor") {
        auto m = host.primary_monitor();
        return m ? json_answer(monitor_json(*m)) : null_answer();
    }
    return std::nullopt;
}

std::optional<CommandAnswer> event_call(host::WebHost& host, const std::string& command,
                                        const Json& args) {
    if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to")
        return std::nullopt;
    auto event = arg_text(command, args, "event");
    if (!event) return CommandAnswer::error(event.error());
    if (command == "listen") return host.listen_event(*event), null_answer();
    if (command == "unlisten") return host.unlisten_event(*event), null_answer();
    auto payload = args.find("payload");
    host.emit(*event, payload != args.end() ? *payload : Json(nullptr));
    return null_answer();
}

// The file-type filters of a dialog: [{name: text, extensions: [text]}].
Result<std::vector<std::pair<std::string, std::vector<std::string>>>> dialog_filters(
    const std::string& command, const Json& args) {
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    auto it = args.find("filters");
    if (it == args.end() || it->is_null()) return filters;
    if (!it->is_array())
        return fail(format_text("invalid args `filters` for command `{}`: {}", command,
                                type_error_text(*it, "a sequence")));
    for (const Json& f : *it) {
        if (!f.is_object())
            return fail(format_text("invalid args `filters` for command `{}`: {}", command,
                                    type_error_text(f, "a map")));
        auto name = arg_optional_text(command, f, "name");
        if (!name) return std::unexpected(name.error());
        auto extensions = arg_text_list(command, f, "extensions");
        if (!extensions) return std::unexpected(extensions.error());
        filters.emplace_back(name->value_or(""), std::move(*extensions));
    }
    return filters;
}

// Answers at once when the arguments cannot be read; otherwise when the dialog closes.
void dialog_call(host::WebHost& host, const std::string& command, const Json& args,
                 std::function<void(CommandAnswer)> reply) {
    if (command != "open" && command != "save")
        return reply(CommandAnswer::error(format_text("Command plugin:dialog|{} not found", command)));
    host::WebHost::FileDialog d;
    d.save = command == "save";
    auto directory = arg_bool_or(command, args, "directory", false);
    if (!directory) return reply(CommandAnswer::error(directory.error()));
    auto multiple = arg_bool_or(command, args, "multiple", false);
    if (!multiple) return reply(CommandAnswer::error(multiple.error()));
    auto title = arg_optional_text(command, args, "title");
    if (!title) return reply(CommandAnswer::error(title.error()));
    auto default_path = arg_optional_text(command, args, "defaultPath");
    if (!default_path) return reply(CommandAnswer::error(default_path.error()));
    auto filters = dialog_filters(command, args);
    if (!filters) return reply(CommandAnswer::error(filters.error()));
    d.directory = !d.save && *directory;
    d.multiple = !d.save && *multiple;
    d.title = title->value_or("");
    d.default_path = default_path->value_or("");
    d.filters = std::move(*filters);
    bool many = d.multiple;
    host.run_file_dialog(d, [reply = std::move(reply), many](std::vector<std::string> paths) {
        // Chosen names need not be UTF-8.
        if (paths.empty()) return reply(CommandAnswer::null());
        if (many) return reply(json_answer(paths));
        reply(json_answer(paths.front()));
    });
}

// Routes one call; any exception on the way is the caller's to turn into an answer.
void route_plugin_call(host::WebHost& host, ShellApp& app, const AppContext& context,
                       host::PageCall& call, const std::string& plugin, const std::string& command) {
    if (plugin == "fs" || (plugin == "resources" && command == "close")) {
        // File work can move tens of megabytes: keep it off the window's thread.
        app.blocking->post([call = std::move(call), data = app.app_data, command]() {
            try {
                auto answer = fs_plugin_call(command, call.args, call.binary, granted_fs_access(data));
                call.reply(answer ? std::move(*answer)
                                  : CommandAnswer::error(format_text("Command {} not found", call.name)));
            } catch (const std::exception& e) {
                call.reply(CommandAnswer::error(command_failure_text(call.name, e.what())));
            } catch (...) {
                call.reply(CommandAnswer::error(command_failure_text(call.name, nullptr)));
            }
        });
        return;
    }
    if (plugin == "dialog") {
        dialog_call(host, command, call.args, call.reply);
        return;
    }

    std::optional<CommandAnswer> answer;
    if (plugin == "app") answer = app_call(context, command);
    else if (plugin == "window") answer = window_call(host, app, command, call.args);
    else if (plugin == "event") answer = event_call(host, command, call.args);
    else if (plugin == "path") answer = path_plugin_call(command, call.args);
    if (!answer) answer = CommandAnswer::error(format_text("Command {} not found", call.name));
    call.reply(std::move(*answer));
}

} // namespace

void handle_plugin_call(host::WebHost& host, ShellApp& app, const AppContext& context,
                        host::PageCall call) {
    const std::string name = call.name;
    const auto reply = call.reply;
    // No exception crosses into the web view's signal handler: it would end the program, and
    // the user's unsaved work with it.
    try {
        auto bar = name.find('|');
        if (name.rfind("plugin:", 0) != 0 || bar == std::string::npos) {
            reply(CommandAnswer::error(format_text("Command {} not found", name)));
            return;
        }
        std::string plugin = name.substr(7, bar - 7);
        std::string command = name.substr(bar + 1);
        // The host lets only the top frame of our own page in the window "main" call at all.
        if (auto allowed = permissions::check_plugin_call(plugin, command, "main", true); !allowed) {
            reply(CommandAnswer::error(allowed.error()));
            return;
        }
        route_plugin_call(host, app, context, call, plugin, command);
    } catch (const std::exception& e) {
        reply(CommandAnswer::error(command_failure_text(name, e.what())));
    } catch (...) {
        reply(CommandAnswer::error(command_failure_text(name, nullptr)));
    }
}

} // namespace kelbo
