#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../support/xvfb_display.h"
#include "platform/startup_notice.h"

using namespace kelbo::platform;

namespace {

TEST(StartupNotice, RemoveMessageQuotesWhatNeedsIt) {
    EXPECT_EQ(startup_remove_message("gnome-shell-1234-host-kelbo-0_TIME5678"),
              "remove: ID=gnome-shell-1234-host-kelbo-0_TIME5678");
    EXPECT_EQ(startup_remove_message("a b\"c\\d"), R"(remove: ID="a b\"c\\d")");
    EXPECT_EQ(startup_remove_message(""), R"(remove: ID="")");
}

class X11StartupNotice : public kelbo::test::XvfbTest {};

// What a window manager's launch feedback hears on the root window: the message in pieces of 20
// bytes, the first as _NET_STARTUP_INFO_BEGIN, up to its terminating zero.
TEST_F(X11StartupNotice, RootWindowHearsTheRemoveMessage) {
    Display* x = client_->get();
    XSelectInput(x, client_->root(), PropertyChangeMask);
    XSync(x, False);
    const Atom begin = XInternAtom(x, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(x, "_NET_STARTUP_INFO", False);
    const std::string id = "openbox-2911-host-kelbo-3_TIME81234567 with a blank";
    ASSERT_TRUE(complete_x11_startup(id, server_->display()));

    std::string heard;
    bool ended = false;
    while (!ended) {
        auto event = client_->wait_event([&](const XEvent& e) {
            return e.type == ClientMessage &&
                   (e.xclient.message_type == (heard.empty() ? begin : more));
        });
        ASSERT_TRUE(event) << "heard only: " << heard;
        EXPECT_EQ(event->xclient.format, 8);
        for (char c : event->xclient.data.b) {
            if (c == '\0') {
                ended = true;
                break;
            }
            heard += c;
        }
    }
    EXPECT_EQ(heard, startup_remove_message(id));
}

TEST(StartupNotice, NoDisplayNoCompositorIsNoFailure) {
    EXPECT_FALSE(complete_x11_startup("id", ":4999"));
    const char* old = std::getenv("WAYLAND_DISPLAY");
    const std::string kept = old ? old : "";
    setenv("WAYLAND_DISPLAY", "kelbo-test-no-such-compositor", 1);
    EXPECT_FALSE(complete_wayland_activation("token"));
    setenv("XDG_ACTIVATION_TOKEN", "token", 1);
    setenv("DESKTOP_STARTUP_ID", "id", 1);
    complete_startup_notification();
    EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
    EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
    if (old)
        setenv("WAYLAND_DISPLAY", kept.c_str(), 1);
    else
        unsetenv("WAYLAND_DISPLAY");
}

} // namespace
