#include "platform/x11_display.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/text_format.h"

#include <X11/Xlib.h>
#undef Status

namespace kelbo::platform::x11 {

struct Connection::ErrorSlot {
    bool collecting = false;
    int code = 0; // 0: none
    int request = 0;
};

namespace {

// Xlib has one error handler per process; ours answers for the connections registered here and
// hands every other error to the handler it replaced.
std::mutex g_mutex;
std::unordered_map<Display*, Connection::ErrorSlot*>* g_slots = nullptr;
XErrorHandler g_previous = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_slots->find(display);
        if (it != g_slots->end()) {
            auto* slot = it->second;
            if (slot->collecting && slot->code == 0) {
                slot->code = event->error_code;
                slot->request = event->request_code;
            }
            return 0;
        }
        previous = g_previous;
    }
    return previous ? previous(display, event) : 0;
}

void register_display(Display* display, Connection::ErrorSlot* slot) {
    std::lock_guard lock(g_mutex);
    if (!g_slots) {
        g_slots = new std::unordered_map<Display*, Connection::ErrorSlot*>();
        g_previous = XSetErrorHandler(on_x_error);
    }
    (*g_slots)[display] = slot;
}

void unregister_display(Display* display) {
    std::lock_guard lock(g_mutex);
    g_slots->erase(display);
}

} // namespace

Result<std::unique_ptr<Connection>> Connection::open(const std::string& display_name) {
    std::string name = display_name;
    if (name.empty()) {
        const char* env = std::getenv("DISPLAY");
        if (!env || !*env)
            return fail("no X display (DISPLAY is not set)");
        name = env;
    }
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        return fail(format_text("cannot open the X display \"{}\"", name));
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(_XDisplay* d) : display_(d), errors_(std::make_unique<ErrorSlot>()) {
    register_display(display_, errors_.get());
}

Connection::~Connection() {
    // Errors of requests still in flight must not reach the default handler.
    XSync(display_, False);
    unregister_display(display_);
    XCloseDisplay(display_);
}

void Connection::begin_errors() {
    XSync(display_, False);
    std::lock_guard lock(g_mutex);
    errors_->collecting = true;
    errors_->code = 0;
}

Result<void> Connection::end_errors() {
    XSync(display_, False);
    int code = 0;
    int request = 0;
    {
        std::lock_guard lock(g_mutex);
        errors_->collecting = false;
        code = errors_->code;
        request = errors_->request;
        errors_->code = 0;
    }
    if (code == 0)
        return {};
    char text[256] = {};
    XGetErrorText(display_, code, text, sizeof text);
    return fail(format_text("{} (X request {})", text, request));
}

std::optional<ClientArea> Connection::client_area(NativeWindow window) {
    if (window == 0)
        return std::nullopt;
    begin_errors();
    XWindowAttributes attributes{};
    bool ok = XGetWindowAttributes(display_, window, &attributes) != 0;
    int x = 0;
    int y = 0;
    Window child = 0;
    if (ok)
        ok = XTranslateCoordinates(display_, window, attributes.root, 0, 0, &x, &y, &child) != 0;
    if (!end_errors() || !ok || attributes.map_state != IsViewable || attributes.width <= 0 ||
        attributes.height <= 0)
        return std::nullopt;
    return ClientArea{x, y, attributes.width, attributes.height};
}

bool Connection::is_minimized(NativeWindow window) {
    if (window == 0)
        return false;
    begin_errors();
    auto read_atoms = [&](const char* name, long max) {
        std::vector<unsigned long> values;
        Atom property = XInternAtom(display_, name, False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, property, 0, max, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data && format == 32) {
            auto* items = reinterpret_cast<unsigned long*>(data);
            values.assign(items, items + count);
        }
        if (data)
            XFree(data);
        return values;
    };
    constexpr unsigned long kIconicState = 3;
    auto wm_state = read_atoms("WM_STATE", 2);
    auto net_state = read_atoms("_NET_WM_STATE", 64);
    Atom hidden = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
    if (!end_errors())
        return false;
    return (!wm_state.empty() && wm_state[0] == kIconicState) ||
           std::find(net_state.begin(), net_state.end(), hidden) != net_state.end();
}

std::pair<std::int32_t, std::int32_t> Connection::screen_size() const {
    int screen = DefaultScreen(display_);
    return {DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

} // namespace kelbo::platform::x11
