// The reference for the start-up benchmark: the least a WebKitGTK program needs to show the built
// front end. The page comes through a custom scheme registered as secure and CORS-enabled, as in
// the real program, because module scripts are fetched in CORS mode and would not load from
// file://. The view gets the program's own settings (no hardware acceleration, no developer
// tools, clipboard access): with WebKit's defaults it would composite on the GPU path while the
// program paints in software, and the difference measured would be that, not our shell's.
#include <cstdio>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

std::string g_root;

const char* mime_of(std::string_view path) {
    struct Entry {
        std::string_view ext, mime;
    };
    static constexpr Entry table[] = {
        {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},          {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},         {".jpg", "image/jpeg"},        {".webp", "image/webp"},
        {".woff2", "font/woff2"},      {".woff", "font/woff"},        {".ttf", "font/ttf"},
        {".wasm", "application/wasm"}, {".ico", "image/x-icon"},
    };
    for (const Entry& e : table)
        if (path.size() >= e.ext.size() && path.substr(path.size() - e.ext.size()) == e.ext)
            return e.mime.data();
    return "application/octet-stream";
}

void finish_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string path = raw && *raw ? raw : "/";
    if (path == "/")
        path = "/index.html";
    if (path.find("..") != std::string::npos)
        return finish_not_found(request);

    gchar* data = nullptr;
    gsize size = 0;
    if (!g_file_get_contents((g_root + path).c_str(), &data, &size, nullptr))
        return finish_not_found(request);
    GBytes* bytes = g_bytes_new_take(data, size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, mime_of(path));
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <built page folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "kelbo", on_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "kelbo");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kelbo");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "kelbo://localhost/index.html");
    gtk_main();
    return 0;
}
