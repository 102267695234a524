#pragma once
// Handing a web address or a file's folder to the desktop. Nothing is ever started through a
// shell, and a file itself is never opened: that could run it.
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

typedef struct _GDBusConnection GDBusConnection;

namespace kelbo {

struct DesktopLauncher {
    // Opens a web address with the desktop's default handler for its scheme.
    std::function<Status(const std::string& uri)> open_uri;
    // Asks the file manager to show the item (a file:// URI) selected in its folder.
    std::function<Status(const std::string& item_uri)> show_item;
    // Opens a folder (a file:// URI) with the desktop's folder handler.
    std::function<Status(const std::string& folder_uri)> open_folder;
};

// GIO's default handlers and the session bus.
const DesktopLauncher& desktop_launcher();

// org.freedesktop.FileManager1.ShowItems on `bus`.
Status show_item_over_dbus(GDBusConnection* bus, const std::string& item_uri);

Status open_url(std::string_view url, const DesktopLauncher& launcher = desktop_launcher());
Status open_in_explorer(std::string_view path,
                        const DesktopLauncher& launcher = desktop_launcher());

} // namespace kelbo
