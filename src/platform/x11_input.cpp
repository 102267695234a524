#include "platform/x11_input.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "common/text_format.h"
#include "platform/x11_display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace kelbo::platform {

namespace {

// One Windows wheel event becomes this many button clicks at most, so that a huge amount sent by
// the phone cannot flood the server with events.
constexpr std::int32_t kMaxWheelClicks = 100;

std::optional<KeySym> keysym_for_virtual_key(std::uint16_t vk) {
    switch (vk) {
    case kVkBack:
        return XK_BackSpace;
    case kVkTab:
        return XK_Tab;
    case kVkReturn:
        return XK_Return;
    case kVkEscape:
        return XK_Escape;
    case kVkSpace:
        return XK_space;
    case kVkLeft:
        return XK_Left;
    case kVkUp:
        return XK_Up;
    case kVkRight:
        return XK_Right;
    case kVkDown:
        return XK_Down;
    case kVkDelete:
        return XK_Delete;
    default:
        return std::nullopt;
    }
}

KeySym keysym_for_character(char32_t c) {
    if (c == U'\n' || c == U'\r')
        return XK_Return;
    if (c == U'\t')
        return XK_Tab;
    // Latin-1 keysyms are the code points themselves; every other character has its Unicode
    // keysym.
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return static_cast<KeySym>(c);
    return static_cast<KeySym>(0x01000000u + static_cast<std::uint32_t>(c));
}

} // namespace

struct X11Input::State {
    std::unique_ptr<x11::Connection> connection;
    // Key codes the layout leaves empty, lent to characters it has no key for. A lent code keeps
    // its character until it is lent again, round robin, so that a client still translating an
    // earlier press sees the character it was sent.
    std::vector<KeyCode> spare;
    std::vector<KeySym> lent;
    std::size_t next_spare = 0;
    // The key code each held key symbol was pressed with.
    std::unordered_map<KeySym, KeyCode> held;
};

X11Input::X11Input(std::string display_name) : display_name_(std::move(display_name)) {}

X11Input::~X11Input() {
    std::lock_guard lock(mutex_);
    if (!state_)
        return;
    Display* display = state_->connection->get();
    for (std::size_t i = 0; i < state_->spare.size(); ++i) {
        if (state_->lent[i] == NoSymbol)
            continue;
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display, state_->spare[i], 1, &none, 1);
    }
    XSync(display, False);
}

Result<X11Input::State*> X11Input::ready() {
    if (state_)
        return state_.get();
    auto connection = x11::Connection::open(display_name_);
    if (!connection)
        return fail(connection.error());
    Display* display = (*connection)->get();
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor))
        return fail("the X server has no XTEST extension");
    auto state = std::make_unique<State>();
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code),
                                      max_code - min_code + 1, &per_code);
    if (map) {
        for (int code = min_code; code <= max_code; ++code) {
            KeySym* syms = map + static_cast<std::ptrdiff_t>(code - min_code) * per_code;
            if (std::all_of(syms, syms + per_code, [](KeySym s) { return s == NoSymbol; }))
                state->spare.push_back(static_cast<KeyCode>(code));
        }
        XFree(map);
    }
    state->lent.assign(state->spare.size(), NoSymbol);
    state->connection = std::move(*connection);
    state_ = std::move(state);
    return state_.get();
}

Result<void> X11Input::press_keysym(unsigned long keysym, bool down) {
    auto state = ready();
    if (!state)
        return fail(state.error());
    State& s = **state;
    Display* display = s.connection->get();
    s.connection->begin_errors();
    KeyCode code = 0;
    if (auto it = s.held.find(keysym); it != s.held.end()) {
        code = it->second;
        if (!down)
            s.held.erase(it);
    } else {
        // A key that gives the symbol without a modifier is used as it is.
        KeyCode existing = XKeysymToKeycode(display, keysym);
        if (existing != 0) {
            int per_code = 0;
            KeySym* syms = XGetKeyboardMapping(display, existing, 1, &per_code);
            if (syms) {
                if (per_code > 0 && syms[0] == keysym)
                    code = existing;
                XFree(syms);
            }
        }
        if (code == 0) {
            auto lent = std::find(s.lent.begin(), s.lent.end(), keysym);
            if (lent != s.lent.end()) {
                code = s.spare[static_cast<std::size_t>(lent - s.lent.begin())];
            } else if (!s.spare.empty()) {
                std::size_t i = s.next_spare;
                s.next_spare = (s.next_spare + 1) % s.spare.size();
                KeySym syms[2] = {keysym, keysym};
                XChangeKeyboardMapping(display, s.spare[i], 2, syms, 1);
                s.lent[i] = keysym;
                code = s.spare[i];
            }
        }
        if (code == 0) {
            (void)s.connection->end_errors();
            return fail("no free key code for the character");
        }
        if (down)
            s.held[keysym] = code;
    }
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    return s.connection->end_errors();
}

Result<void> X11Input::mouse_button(MouseButton button, bool down) {
    std::lock_guard lock(mutex_);
    auto state = ready();
    if (!state)
        return fail(state.error());
    auto& connection = *(*state)->connection;
    connection.begin_errors();
    XTestFakeButtonEvent(connection.get(), button == MouseButton::left ? 1 : 3, down ? True : False,
                         CurrentTime);
    return connection.end_errors();
}

Result<void> X11Input::mouse_wheel(bool horizontal, std::int32_t data) {
    std::lock_guard lock(mutex_);
    auto state = ready();
    if (!state)
        return fail(state.error());
    auto& connection = *(*state)->connection;
    if (data == 0)
        return {};
    std::int32_t clicks =
        std::clamp<std::int32_t>(std::abs(data / kWheelDelta), 1, kMaxWheelClicks);
    // X names wheel turns as buttons: 4 forward, 5 back, 6 left, 7 right.
    unsigned button = horizontal ? (data > 0 ? 7u : 6u) : (data > 0 ? 4u : 5u);
    connection.begin_errors();
    for (std::int32_t i = 0; i < clicks; ++i) {
        XTestFakeButtonEvent(connection.get(), button, True, CurrentTime);
        XTestFakeButtonEvent(connection.get(), button, False, CurrentTime);
    }
    return connection.end_errors();
}

Result<void> X11Input::move_relative(std::int32_t dx, std::int32_t dy) {
    std::lock_guard lock(mutex_);
    auto state = ready();
    if (!state)
        return fail(state.error());
    auto& connection = *(*state)->connection;
    connection.begin_errors();
    XTestFakeRelativeMotionEvent(connection.get(), dx, dy, CurrentTime);
    return connection.end_errors();
}

Result<void> X11Input::set_cursor_pos(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(mutex_);
    auto state = ready();
    if (!state)
        return fail(state.error());
    auto& connection = *(*state)->connection;
    connection.begin_errors();
    XTestFakeMotionEvent(connection.get(), DefaultScreen(connection.get()), x, y, CurrentTime);
    return connection.end_errors();
}

Result<void> X11Input::key(std::uint16_t virtual_key, bool down) {
    auto keysym = keysym_for_virtual_key(virtual_key);
    if (!keysym)
        return fail(format_text("no key for the virtual key {}", virtual_key));
    std::lock_guard lock(mutex_);
    return press_keysym(*keysym, down);
}

Result<void> X11Input::unicode_key(char32_t character, bool down) {
    std::lock_guard lock(mutex_);
    return press_keysym(keysym_for_character(character), down);
}

Result<void> X11Input::focus_window(NativeWindow window) {
    if (window == 0)
        return fail("no window to focus");
    std::lock_guard lock(mutex_);
    auto state = ready();
    if (!state)
        return fail(state.error());
    auto& connection = *(*state)->connection;
    Display* display = connection.get();
    Window root = DefaultRootWindow(display);

    connection.begin_errors();
    XWindowAttributes attributes{};
    bool ok = XGetWindowAttributes(display, window, &attributes) != 0;
    if (auto checked = connection.end_errors(); !checked || !ok)
        return fail(checked ? "cannot read the window's attributes" : checked.error());
    connection.begin_errors();
    // A window manager de-iconifies a window that asks to be mapped again (ICCCM).
    if (attributes.map_state != IsViewable)
        XMapRaised(display, window);

    // With a window manager the active window is its property of the root window; without one,
    // the keyboard focus.
    Atom active_atom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool managed = XGetWindowProperty(display, root, active_atom, 0, 1, False, XA_WINDOW, &type,
                                      &format, &count, &after, &data) == Success &&
                   type == XA_WINDOW && format == 32 && count == 1;
    Window active = 0;
    if (managed) {
        active = *reinterpret_cast<unsigned long*>(data);
    } else {
        int revert = 0;
        XGetInputFocus(display, &active, &revert);
    }
    if (data)
        XFree(data);
    if (active == None || active == window)
        return connection.end_errors();

    if (managed) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = active_atom;
        event.xclient.format = 32;
        // Source 2 (a pager, acting for the user) is honoured by focus-stealing prevention.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = static_cast<long>(active);
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    return connection.end_errors();
}

std::optional<ClientArea> X11Input::client_area(NativeWindow window) {
    std::lock_guard lock(mutex_);
    auto state = ready();
    if (!state)
        return std::nullopt;
    return (*state)->connection->client_area(window);
}

std::optional<std::pair<std::int32_t, std::int32_t>> X11Input::screen_size() {
    std::lock_guard lock(mutex_);
    auto state = ready();
    if (!state)
        return std::nullopt;
    auto size = (*state)->connection->screen_size();
    if (size.first <= 0 || size.second <= 0)
        return std::nullopt;
    return size;
}

bool X11Input::has_focus(NativeWindow window) {
    if (window == 0)
        return false;
    std::lock_guard lock(mutex_);
    auto state = ready();
    if (!state)
        return false;
    auto& connection = *(*state)->connection;
    Display* display = connection.get();
    connection.begin_errors();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // None and PointerRoot name no window of ours: keys would go wherever the pointer is.
    bool inside = false;
    const Window root = DefaultRootWindow(display);
    for (Window w = focus; w != None && w != PointerRoot && w != root;) {
        if (w == window) {
            inside = true;
            break;
        }
        Window parent = 0;
        Window root_return = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, w, &root_return, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        w = parent;
    }
    if (!connection.end_errors())
        return false;
    return inside;
}

bool X11Input::is_viewable(NativeWindow window) {
    if (window == 0)
        return false;
    std::lock_guard lock(mutex_);
    auto state = ready();
    if (!state)
        return false;
    auto& connection = *(*state)->connection;
    connection.begin_errors();
    XWindowAttributes attributes{};
    bool ok = XGetWindowAttributes(connection.get(), window, &attributes) != 0;
    if (!connection.end_errors() || !ok)
        return false;
    return attributes.map_state == IsViewable;
}

InputApi& system_input() {
    // Never destroyed: the remote stop may still release a button while the process exits.
    static auto* input = new X11Input();
    return *input;
}

} // namespace kelbo::platform
