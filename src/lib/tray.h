#pragma once
// The tray icon as a StatusNotifierItem on the session bus, with its menu over
// com.canonical.dbusmenu. Enabling succeeds only when a tray host will really show the icon: the
// org.kde.StatusNotifierWatcher has an owner, it reports a registered host, and it accepted the
// item. Otherwise it fails, so that closing the window never hides it into a tray nobody shows.
// Everything runs on the thread of the default main context.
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
    // The icon's host went away while the tray was on: a hidden window has no way back now.
    std::function<void()> host_lost;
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
    // Enabled and a host shows the icon right now: only then may the window hide to the tray.
    bool shown() const;
    // The bus name the item is published under while enabled.
    std::string service_name() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// SNI pixmap data: ARGB32 in network byte order.
std::vector<std::uint8_t> rgba_to_sni_argb(const std::vector<std::uint8_t>& rgba);

} // namespace kelbo
