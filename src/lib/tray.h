#pragma once
// The tray icon as a StatusNotifierItem on the session bus, with its menu over
// com.canonical.dbusmenu. Without a tray host on the bus (no org.kde.StatusNotifierWatcher) the
// icon is simply not shown; it appears once a host starts. Everything runs on the thread of the
// default main context.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

typedef struct _GDBusConnection GDBusConnection;

namespace kelbo {

// Straight (not premultiplied) RGBA rows, four bytes a pixel.
struct TrayIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct TrayCallbacks {
    // Shows the window "main", then focuses it; failures are the callee's to ignore.
    std::function<void()> show_main_window;
    // Sends the app event "tray-quit" to the page.
    std::function<void()> emit_tray_quit;
};

class Tray {
  public:
    // `bus` is the connection to publish on; nullptr means the session bus, looked up when the
    // icon is first enabled. `icon` is the application's window icon, when it has one.
    Tray(TrayCallbacks callbacks, std::optional<TrayIcon> icon, GDBusConnection* bus = nullptr);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Body of set_tray_enabled: enabling an existing icon and disabling a missing one do nothing.
    Status set_enabled(bool enabled);
    bool enabled() const;
    // The bus name the item is published under while enabled.
    std::string service_name() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// SNI pixmap data: ARGB32 in network byte order.
std::vector<std::uint8_t> rgba_to_sni_argb(const std::vector<std::uint8_t>& rgba);

} // namespace kelbo
