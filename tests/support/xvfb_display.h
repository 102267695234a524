#pragma once
// A private X server for tests (Xvfb on a display number of its own choosing) and a test client
// connection that makes windows with known content and waits for their events.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

extern char** environ;

namespace kelbo::test {

inline constexpr auto kWaitLimit = std::chrono::seconds(30);

// Polls `condition` until it holds or the limit has passed; answers its last value.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::steady_clock::duration limit = kWaitLimit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class Xvfb {
  public:
    Xvfb() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error_ = "pipe failed";
            return;
        }
        // The display number is written to descriptor 3 of the server.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", "3",   "-screen", "0",
                              "1280x800x24",   "-nolisten",  "tcp", nullptr};
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            ::close(fds[0]);
            error_ = "cannot start /usr/bin/Xvfb";
            return;
        }
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                continue;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1)
                break;
            if (c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty())
            error_ = "Xvfb did not report its display";
        else
            display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

class XClient;

// The test's own connection to the server.
class XClient {
  public:
    explicit XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~XClient() {
        if (display_)
            XCloseDisplay(display_);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Display* get() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

    // A plain window filled with `rgb`, mapped when asked (and then viewable on return).
    Window create_window(int x, int y, int width, int height, std::uint32_t rgb,
                         long event_mask = 0, bool map = true) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = rgb;
        attributes.event_mask = event_mask | StructureNotifyMask | ExposureMask;
        attributes.override_redirect = False;
        Window w = XCreateWindow(display_, root(), x, y, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        if (map)
            map_window(w);
        else
            XSync(display_, False);
        return w;
    }

    void map_window(Window w) {
        XMapWindow(display_, w);
        wait_event([w](const XEvent& e) { return e.type == Expose && e.xexpose.window == w; });
    }

    void fill(Window w, int x, int y, int width, int height, std::uint32_t rgb) {
        GC gc = XCreateGC(display_, w, 0, nullptr);
        XSetForeground(display_, gc, rgb);
        XFillRectangle(display_, w, gc, x, y, static_cast<unsigned>(width),
                       static_cast<unsigned>(height));
        XFreeGC(display_, gc);
        XSync(display_, False);
    }

    // Reads events until one satisfies `match`; keyboard mapping changes are applied on the way,
    // so that key events can be looked up.
    std::optional<XEvent> wait_event(const std::function<bool(const XEvent&)>& match,
                                     std::chrono::steady_clock::duration limit = kWaitLimit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        XFlush(display_);
        while (true) {
            while (XPending(display_) > 0) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == MappingNotify)
                    XRefreshKeyboardMapping(&e.xmapping);
                if (match(e))
                    return e;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        }
    }

    std::pair<int, int> pointer() {
        Window root_return = 0;
        Window child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(display_, root(), &root_return, &child, &rx, &ry, &wx, &wy, &mask);
        return {rx, ry};
    }

  private:
    Display* display_;
};

// The server of one test suite. A connection is held open for the suite's whole life: the server
// resets itself whenever its last client leaves, and a test connecting during a reset is refused.
class XvfbSuite {
  public:
    XvfbSuite() : keeper_(server_.display().empty() ? nullptr : new XClient(server_.display())) {}
    const std::string& display() const { return server_.display(); }
    std::string error() const {
        if (!server_.error().empty())
            return server_.error();
        return keeper_ && keeper_->get() ? "" : "cannot connect to Xvfb";
    }

  private:
    Xvfb server_;
    std::unique_ptr<XClient> keeper_;
};

// A test suite on one server of its own, with a fresh connection of the test's for each test.
// A fixture that sets up more calls XvfbTest::SetUp() first, under ASSERT_NO_FATAL_FAILURE.
class XvfbTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new XvfbSuite(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(server_->error(), "");
        client_ = std::make_unique<XClient>(server_->display());
        ASSERT_NE(client_->get(), nullptr);
    }

    static inline XvfbSuite* server_ = nullptr;
    std::unique_ptr<XClient> client_;
};

} // namespace kelbo::test
