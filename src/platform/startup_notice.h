#pragma once
// The end of a launch's feedback (the busy cursor, the spinning launcher) for a start that opens
// no window of its own, such as a second start that leaves at once.
#include <string>
#include <string_view>

namespace kelbo::platform {

// The startup-notification "remove" message for `id`, as sent on X11 (quoted where needed).
std::string startup_remove_message(std::string_view id);

// Sends the X11 "remove" message for `id` to the root window of `display` (empty: $DISPLAY).
// false when the display cannot be opened.
bool complete_x11_startup(std::string_view id, const std::string& display = {});

// Uses the Wayland activation token `token` on the compositor of $WAYLAND_DISPLAY, which ends
// its feedback; false without a compositor or without its activation protocol.
bool complete_wayland_activation(std::string_view token);

// Completes what the launcher handed over (DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN) and takes
// both out of the environment. Never fails.
void complete_startup_notification();

} // namespace kelbo::platform
