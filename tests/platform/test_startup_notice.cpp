#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wayland-server.h>

#include "xdg-activation-v1-server-protocol.h"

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

// A compositor of the test's own with surfaces and the activation protocol, run on a thread;
// it records the tokens used and whether each came with a surface.
class FakeCompositor {
  public:
    explicit FakeCompositor(bool with_activation) {
        runtime_ =
            std::filesystem::temp_directory_path() / ("kelbo-wl-" + std::to_string(getpid()));
        std::filesystem::create_directories(runtime_);
        display_ = wl_display_create();
        wl_global_create(display_, &wl_compositor_interface, 1, this, bind_compositor);
        if (with_activation)
            wl_global_create(display_, &xdg_activation_v1_interface, 1, this, bind_activation);
        // The socket lies in XDG_RUNTIME_DIR, where the client looks for it too.
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        socket_ = wl_display_add_socket_auto(display_);
        loop_ = std::thread([this] {
            wl_event_loop* events = wl_display_get_event_loop(display_);
            while (!stop_) {
                wl_event_loop_dispatch(events, 20);
                wl_display_flush_clients(display_);
            }
        });
    }
    ~FakeCompositor() {
        stop_ = true;
        loop_.join();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
        std::filesystem::remove_all(runtime_);
    }
    std::string socket() const { return socket_ ? socket_ : ""; }
    std::vector<std::pair<std::string, bool>> used() {
        std::lock_guard lock(mutex_);
        return used_;
    }

  private:
    static void destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
    static void create_surface(wl_client* client, wl_resource* compositor, uint32_t id) {
        static const struct wl_surface_interface surface = [] {
            struct wl_surface_interface s {};
            s.destroy = destroy;
            return s;
        }();
        wl_resource* r = wl_resource_create(client, &wl_surface_interface,
                                            wl_resource_get_version(compositor), id);
        wl_resource_set_implementation(r, &surface, nullptr, nullptr);
    }
    static void bind_compositor(wl_client* client, void*, uint32_t version, uint32_t id) {
        static const struct wl_compositor_interface compositor = [] {
            struct wl_compositor_interface c {};
            c.create_surface = create_surface;
            return c;
        }();
        wl_resource* r =
            wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(r, &compositor, nullptr, nullptr);
    }
    static void activate(wl_client*, wl_resource* r, const char* token, wl_resource* surface) {
        auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(r));
        std::lock_guard lock(self->mutex_);
        self->used_.emplace_back(token, surface != nullptr);
    }
    static void bind_activation(wl_client* client, void* self, uint32_t version, uint32_t id) {
        static const struct xdg_activation_v1_interface activation = [] {
            struct xdg_activation_v1_interface a {};
            a.destroy = destroy;
            a.activate = activate;
            return a;
        }();
        wl_resource* r =
            wl_resource_create(client, &xdg_activation_v1_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(r, &activation, self, nullptr);
    }

    std::filesystem::path runtime_;
    wl_display* display_ = nullptr;
    const char* socket_ = nullptr;
    std::atomic<bool> stop_ = false;
    std::thread loop_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, bool>> used_;
};

// Keeps the environment variables a test changes, and puts them back.
class KeptEnvironment {
  public:
    KeptEnvironment() {
        for (const char* name : {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "DISPLAY"})
            if (const char* v = std::getenv(name))
                kept_.emplace_back(name, v);
            else
                kept_.emplace_back(name, std::nullopt);
    }
    ~KeptEnvironment() {
        for (auto& [name, value] : kept_)
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
    }

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> kept_;
};

TEST(WaylandActivation, TheTokenIsUsedOnASurfaceOfItsOwn) {
    KeptEnvironment kept;
    FakeCompositor compositor(true);
    ASSERT_NE(compositor.socket(), "");
    setenv("WAYLAND_DISPLAY", compositor.socket().c_str(), 1);
    unsetenv("DISPLAY");
    setenv("XDG_ACTIVATION_TOKEN", "kelbo-token-1", 1);
    complete_startup_notification();
    // The client's last round trip is answered after its requests: nothing is waited for here.
    const auto used = compositor.used();
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].first, "kelbo-token-1");
    EXPECT_TRUE(used[0].second) << "the token came without a surface";
    EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
}

TEST(WaylandActivation, ACompositorWithoutTheProtocolIsLeftAlone) {
    KeptEnvironment kept;
    FakeCompositor compositor(false);
    setenv("WAYLAND_DISPLAY", compositor.socket().c_str(), 1);
    EXPECT_FALSE(complete_wayland_activation("kelbo-token-2"));
    EXPECT_TRUE(compositor.used().empty());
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
