#include "platform/startup_notice.h"

#include <cstdlib>
#include <cstring>

#include <X11/Xlib.h>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

namespace kelbo::platform {

std::string startup_remove_message(std::string_view id) {
    // A value with a blank, a quote or a backslash is quoted, with those two escaped.
    const bool quote = id.empty() || id.find_first_of(" \"\\") != std::string_view::npos;
    std::string message = "remove: ID=";
    if (quote)
        message += '"';
    for (char c : id) {
        if (quote && (c == '"' || c == '\\'))
            message += '\\';
        message += c;
    }
    if (quote)
        message += '"';
    return message;
}

bool complete_x11_startup(std::string_view id, const std::string& display) {
    Display* x = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!x)
        return false;
    const Window root = DefaultRootWindow(x);
    // The messages name a window of the sender's; it only has to exist while they are sent.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window sender = XCreateWindow(x, root, -100, -100, 1, 1, 0, CopyFromParent, InputOnly,
                                        CopyFromParent, CWOverrideRedirect, &attributes);
    const Atom begin = XInternAtom(x, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(x, "_NET_STARTUP_INFO", False);
    // The message with its terminating zero, in pieces of 20 bytes.
    const std::string message = startup_remove_message(id);
    const std::size_t size = message.size() + 1;
    for (std::size_t at = 0; at < size; at += 20) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = x;
        event.xclient.window = sender;
        event.xclient.message_type = at == 0 ? begin : more;
        event.xclient.format = 8;
        std::memcpy(event.xclient.data.b, message.c_str() + at,
                    std::min<std::size_t>(20, size - at));
        XSendEvent(x, root, False, PropertyChangeMask, &event);
    }
    XSync(x, False);
    XDestroyWindow(x, sender);
    XCloseDisplay(x);
    return true;
}

namespace {

struct WaylandGlobals {
    wl_compositor* compositor = nullptr;
    xdg_activation_v1* activation = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* globals = static_cast<WaylandGlobals*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !globals->compositor)
        globals->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 && !globals->activation)
        globals->activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

} // namespace

bool complete_wayland_activation(std::string_view token) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    WaylandGlobals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    wl_display_roundtrip(display);
    bool used = false;
    if (globals.compositor && globals.activation) {
        // Activating a surface is the protocol's one use of a token; the compositor takes the
        // token and ends the launch's feedback. The surface is never shown.
        wl_surface* surface = wl_compositor_create_surface(globals.compositor);
        const std::string text(token);
        xdg_activation_v1_activate(globals.activation, text.c_str(), surface);
        used = wl_display_roundtrip(display) >= 0;
        wl_surface_destroy(surface);
    }
    if (globals.activation)
        xdg_activation_v1_destroy(globals.activation);
    if (globals.compositor)
        wl_compositor_destroy(globals.compositor);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return used;
}

void complete_startup_notification() {
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
        token && *token && std::getenv("WAYLAND_DISPLAY"))
        complete_wayland_activation(token);
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id && *id && std::getenv("DISPLAY"))
        complete_x11_startup(id);
    unsetenv("XDG_ACTIVATION_TOKEN");
    unsetenv("DESKTOP_STARTUP_ID");
}

} // namespace kelbo::platform
