#include "lib/open_url.h"

#include <filesystem>

#include <gio/gio.h>

#include "common/sys_error.h"

namespace kelbo {

namespace {

constexpr const char* kOnlyHttp = "仅允许 http(s) 链接";
constexpr const char* kQuoteInPath = "路径不能包含双引号";
constexpr const char* kNoFolderHandler = "没有可打开文件夹的程序";
constexpr int kShowItemsTimeoutMs = 5000;

std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

std::string file_uri(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string text = uri;
    g_free(uri);
    g_object_unref(file);
    return text;
}

Status gio_open_uri(const std::string& uri) {
    GError* error = nullptr;
    // GIO starts the handler from its desktop entry with an argv; no shell sees the address.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return fail(take_error(error));
    return {};
}

Status gio_open_folder(const std::string& folder_uri) {
    // The handler is chosen for the folder type itself, never guessed from the path's name.
    GAppInfo* app = g_app_info_get_default_for_type("inode/directory", FALSE);
    if (!app)
        return fail(kNoFolderHandler);
    GList uris{const_cast<char*>(folder_uri.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    gboolean ok = g_app_info_launch_uris(app, &uris, nullptr, &error);
    g_object_unref(app);
    if (!ok)
        return fail(take_error(error));
    return {};
}

Status session_show_item(const std::string& item_uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return fail(take_error(error));
    Status shown = show_item_over_dbus(bus, item_uri);
    g_object_unref(bus);
    return shown;
}

} // namespace

const DesktopLauncher& desktop_launcher() {
    static const DesktopLauncher launcher{gio_open_uri, session_show_item, gio_open_folder};
    return launcher;
}

Status show_item_over_dbus(GDBusConnection* bus, const std::string& item_uri) {
    const char* uris[] = {item_uri.c_str(), nullptr};
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &error);
    if (!reply)
        return fail(take_error(error));
    g_variant_unref(reply);
    return {};
}

bool is_mail_address(std::string_view address) {
    // A plain address only: no header fields ("?subject=", "&body=" could fill in a mail the
    // user did not write), no percent escapes, no second address, no blanks.
    auto at = address.find('@');
    if (at == 0 || at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos)
        return false;
    std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
    auto in = [](char c, std::string_view extra) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               extra.find(c) != std::string_view::npos;
    };
    for (char c : local)
        if (!in(c, "._+-"))
            return false;
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
        domain.find("..") != std::string_view::npos || domain.find('.') == std::string_view::npos)
        return false;
    for (char c : domain)
        if (!in(c, ".-"))
            return false;
    return true;
}

Status open_url(std::string_view url, const DesktopLauncher& launcher) {
    // The feedback links are mail addresses: handed to the desktop's mail program the same way.
    if (url.starts_with("mailto:") && is_mail_address(url.substr(7)))
        return launcher.open_uri(std::string(url));
    bool http = url.starts_with("http://") || url.starts_with("https://");
    if (!http || url.find('"') != std::string_view::npos)
        return fail(kOnlyHttp);
    return launcher.open_uri(std::string(url));
}

Status open_in_explorer(std::string_view path, const DesktopLauncher& launcher) {
    if (path.find('"') != std::string_view::npos)
        return fail(kQuoteInPath);
    // The page may hand over either separator.
    std::string native(path);
    for (char& c : native)
        if (c == '\\')
            c = '/';
    std::error_code ec;
    std::filesystem::path item = std::filesystem::absolute(native, ec).lexically_normal();
    if (ec)
        return fail(sys_error_text(ec.value()));
    if (launcher.show_item(file_uri(item)))
        return {};
    // No file manager answers on the bus: open the folder that holds the item instead.
    std::filesystem::path folder = item.parent_path();
    if (item.filename().empty())
        folder = folder.parent_path(); // "/a/b/" is held by "/a"
    return launcher.open_folder(file_uri(folder));
}

} // namespace kelbo
