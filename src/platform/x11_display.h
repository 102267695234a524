#pragma once
// A private Xlib connection for the capture and the input injection, with X errors answered as
// values instead of going to Xlib's default handler (which ends the process). Errors of other
// connections in the process (GTK's) still go to whichever handler was installed before.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/result.h"
#include "platform/native_window.h"

struct _XDisplay;

namespace kelbo::platform::x11 {

class Connection {
  public:
    // `display_name` empty: the display named by $DISPLAY.
    static Result<std::unique_ptr<Connection>> open(const std::string& display_name);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    _XDisplay* get() const { return display_; }

    // Starts collecting the first X error of this connection.
    void begin_errors();
    // Waits until the server has handled every request sent so far; answers the first error
    // since begin_errors(), as Xlib's error text.
    Result<void> end_errors();

    // The window's area when it exists and is viewable (an unmapped or iconified window has no
    // client area to show or aim at, as a minimised one has none elsewhere) and not empty.
    std::optional<ClientArea> client_area(NativeWindow window);
    // Iconified as the window manager records it: WM_STATE IconicState (ICCCM) or
    // _NET_WM_STATE_HIDDEN (EWMH).
    bool is_minimized(NativeWindow window);
    // The size of the default screen.
    std::pair<std::int32_t, std::int32_t> screen_size() const;

    // Where the process's error handler records this connection's errors.
    struct ErrorSlot;

  private:
    explicit Connection(_XDisplay* d);
    _XDisplay* display_;
    std::unique_ptr<ErrorSlot> errors_;
};

} // namespace kelbo::platform::x11
