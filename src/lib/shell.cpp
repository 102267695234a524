#include "lib/shell.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string_view>
#include <thread>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "common/private_folder.h"
#include "common/text_format.h"
#include "datasrv/data_service.h"
#include "datatunnel/data_tunnel.h"
#include "remote/remote_handle.h"
#include "host/web_host.h"
#include "lib/app_context.h"
#include "lib/asset_scheme.h"
#include "lib/media_server.h"
#include "lib/command_table.h"
#include "lib/page_plugins.h"
#include "lib/page_scheme.h"
#include "lib/setup_step.h"
#include "lib/tray.h"
#include "platform/crash_handler.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/startup_notice.h"

namespace kelbo::shell {

namespace {

constexpr const char* kMutexName = "Kelbo-SingleInstance-Mutex-v1";
constexpr size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
    std::optional<Result<AppContext>> result;
};

// The context is built on a thread of its own with a large stack, as the main thread waits.
std::optional<Result<AppContext>> build_context_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    ContextJob job;
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<ContextJob*>(p);
            try {
                j->result = build_app_context(assets::PageAssetSet::embedded());
            } catch (const std::exception& e) {
                j->result = std::unexpected(std::string(e.what()));
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        return std::nullopt;
    }
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

// The window icon as straight RGBA rows, for the tray.
std::optional<TrayIcon> decode_icon(const std::string& png) {
    if (png.empty()) return std::nullopt;
    GInputStream* in = g_memory_input_stream_new_from_data(png.data(), png.size(), nullptr);
    GdkPixbuf* raw = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
    g_object_unref(in);
    if (!raw) return std::nullopt;
    GdkPixbuf* pix = gdk_pixbuf_get_has_alpha(raw) ? GDK_PIXBUF(g_object_ref(raw)) : gdk_pixbuf_add_alpha(raw, FALSE, 0, 0, 0);
    g_object_unref(raw);
    TrayIcon icon;
    icon.width = gdk_pixbuf_get_width(pix);
    icon.height = gdk_pixbuf_get_height(pix);
    const int stride = gdk_pixbuf_get_rowstride(pix);
    const guchar* px = gdk_pixbuf_read_pixels(pix);
    for (int y = 0; y < icon.height; ++y)
        icon.rgba.insert(icon.rgba.end(), px + y * stride, px + y * stride + icon.width * 4);
    g_object_unref(pix);
    return icon;
}

} // namespace

int run(int argc, char** argv) {
    platform::install_crash_handler();
    // The data folder is the user's own before anything is written in it, the lock file first.
    // Found open, everything in it is closed before the web view reads its storage; found closed,
    // nobody else reaches what is in it, and what the web view made there last time (under the
    // umask) is closed on a thread of its own while the program starts.
    if (auto data = platform::app_data_dir()) {
        set_private_folder(*data);
        auto closed = close_private_folder(*data);
        if (!closed)
            std::fprintf(stderr, "the data folder could not be made private: %s\n",
                         closed.error().c_str());
        else if (*closed)
            tighten_below(*data);
        else
            std::thread([folder = *data] { tighten_below(folder); }).detach();
    }
    // One program per data folder: two sharing one would overwrite each other's page storage.
    if (platform::acquire_instance_lock(kMutexName, platform::app_data_dir()) ==
        platform::InstanceLock::already_running) {
        // The launcher's feedback waits for a window that this start will never open.
        platform::complete_startup_notification();
        std::fputs("Kelbo is already running, exiting.\n", stderr);
        return 0;
    }
    // The only thing read from the command line: WebDriver sessions of the tests.
    bool automation = false;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation") automation = true;
    std::signal(SIGPIPE, SIG_IGN);

    auto context = build_context_thread();
    if (!context) return 101;
    if (!*context) {
        std::fprintf(stderr, "the application context failed during its creation: %s\n",
                     context->error().c_str());
        return 101;
    }
    AppContext& ctx = **context;

    // One identity on every display server: the Wayland app id (the program name) and X11's
    // WM_CLASS (name and class) are the desktop id, so a dock matches the window to its entry.
    // GTK's start-up derives the class from the name (capitalised), so the class is set after it.
    g_set_prgname(ctx.identifier.c_str());
    // A window without a title of its own (the host's file dialogs) is named after the
    // application, not after the desktop id.
    g_set_application_name(ctx.product_name.c_str());
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("error while running the application: cannot open the display\n", stderr);
        return 101;
    }
    gdk_set_program_class(ctx.identifier.c_str());

    BlockingPool blocking;
    ShellApp app;
    app.app_data = platform::app_data_dir();
    app.builtin_version = ctx.version;
    app.blocking = &blocking;

    host::HostOptions options;
    options.window = ctx.window;
    options.icon_png = ctx.window_icon_png;
    options.automation = automation;
    options.app_name = ctx.product_name;
    for (int i = 0; i < 3; ++i) options.app_version[i] = ctx.version_parts[static_cast<std::size_t>(i)];
    MediaServer media_server;
    if (auto started = media_server.start(); started)
        options.media_base = media_server.base_url();
    else
        std::fprintf(stderr, "local media server not started: %s\n", started.error().c_str());
    if (app.app_data) {
        options.data_dir = *app.app_data / "webview";
        options.cache_dir = *app.app_data / "webview-cache";
    }
    if (auto config = platform::app_config_dir()) options.window_state_file = *config / ".window-state.json";
    host::WebHost host(std::move(options));
    app.request_exit = [&host](int code) { host.request_exit(code); };
    // The services below run threads of their own that raise page events and ask about the
    // window; they are made after the host and so ended before it.
    app.emit_event = [&host](const std::string& event, const nlohmann::json& payload) {
        host.post_to_main([&host, event, payload] { host.emit(event, payload); });
    };
    app.main_window_id = [&host] {
        auto id = std::make_shared<std::promise<unsigned long>>();
        auto answer = id->get_future();
        host.post_to_main([&host, id] { id->set_value(host.native_window_id()); });
        return answer.get();
    };
    auto data_service = datasrv::new_data_service();
    data_service->set_event_sink(app.emit_event);
    app.data_service = data_service.get();
    datatunnel::DataTunnel data_tunnel;
    app.data_tunnel = &data_tunnel;
    remote::RemoteHandle remote_handle;
    app.remote = &remote_handle;

    auto show_main_window = [&host] {
        host.show();
        host.set_focus();
    };
    Tray tray(TrayCallbacks{show_main_window, [&host] { host.emit("tray-quit", nullptr); },
                            // Nothing shows the icon any more: a window hidden to the tray
                            // comes back rather than staying out of reach.
                            [&host, show_main_window] {
                                if (!host.is_visible()) show_main_window();
                            }},
              decode_icon(ctx.window_icon_png));
    app.set_tray_enabled = [&tray](bool enabled) { return tray.set_enabled(enabled); };
    app.tray_shown = [&tray] { return tray.shown(); };

    host.register_scheme("kelbo", [&](const host::SchemeRequest& req) {
        SchemeAnswer a = serve_scheme_request(req.path, app.app_data, ctx.assets, ctx.version);
        return host::SchemeReply{a.status, a.mime, a.body, {}};
    });
    host.register_scheme(std::string(kAssetScheme), [](const host::SchemeRequest& req) {
        AssetAnswer a = serve_asset_request(req.path, req.range, WholeFile::open);
        return host::SchemeReply{a.status, a.mime, std::make_shared<const std::string>(std::move(a.body)),
                                 std::move(a.headers), std::move(a.file), a.file_size};
    });
    host.set_call_handler([&](host::PageCall call) {
        if (call.name.rfind("plugin:", 0) == 0) {
            handle_plugin_call(host, app, ctx, std::move(call));
            return;
        }
        Invocation inv{call.name, call.args, call.raw_bytes};
        auto reply = call.reply;
        if (!invoke_handler(app, std::move(inv), reply))
            reply(CommandAnswer::error(format_text("Command {} not found", call.name)));
    });

    // A polite termination request ends the loop like a quit, so the window state is saved and
    // our helper processes are ended.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(sig, [](gpointer h) -> gboolean {
            static_cast<host::WebHost*>(h)->request_exit(0);
            return G_SOURCE_REMOVE;
        }, &host);

    int code = host.run([&](host::WebHost& h) { setup_app(h, app); });
    platform::kill_sidecars();
    // Tasks still running (a download, a tunnel) must not hold the exit up.
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace kelbo::shell
