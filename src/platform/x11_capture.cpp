#include "platform/x11_capture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>

#include "common/sys_error.h"
#include "common/text_format.h"
#include "platform/x11_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#undef Status

namespace kelbo::platform {

namespace {

using Clock = std::chrono::steady_clock;

bool is_bgrx(const XImage& image) {
    return image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
           image.red_mask == 0xff0000 && image.green_mask == 0xff00 && image.blue_mask == 0xff;
}

// One image buffer of the window's current size, refilled by every grab. Shared memory saves
// the copy through the socket; a server that cannot attach our segment (a remote display) gets
// plain GetImage requests instead.
class Grabber {
  public:
    Grabber(x11::Connection& connection, Window window, Visual* visual, int depth, bool use_shm)
        : connection_(connection), window_(window), visual_(visual), depth_(depth),
          use_shm_(use_shm) {}
    ~Grabber() { release(); }
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    // The window's pixels, or nothing when the server refused the request (the window is being
    // unmapped). `visible` is the part of the window on the screen, in window coordinates: X
    // refuses to read beyond the screen, so a window reaching past its edge is read in that part
    // only, and the rest of the picture is black.
    XImage* grab(int width, int height, int visible_x, int visible_y, int visible_width,
                 int visible_height) {
        if (!image_ || image_->width != width || image_->height != height) {
            release();
            if (!(use_shm_ && create_shared(width, height))) {
                release();
                use_shm_ = false;
                if (!create_plain(width, height))
                    return nullptr;
            }
        }
        if (visible_width <= 0 || visible_height <= 0)
            return nullptr;
        Display* display = connection_.get();
        bool whole =
            visible_x == 0 && visible_y == 0 && visible_width == width && visible_height == height;
        connection_.begin_errors();
        bool ok = false;
        if (whole && attached_) {
            ok = XShmGetImage(display, window_, image_, 0, 0, AllPlanes) != 0;
        } else {
            if (!whole)
                std::memset(image_->data, 0,
                            static_cast<std::size_t>(image_->bytes_per_line) * image_->height);
            ok = XGetSubImage(display, window_, visible_x, visible_y,
                              static_cast<unsigned>(visible_width),
                              static_cast<unsigned>(visible_height), AllPlanes, ZPixmap, image_,
                              visible_x, visible_y) != nullptr;
        }
        if (!connection_.end_errors() || !ok)
            return nullptr;
        return image_;
    }

  private:
    bool create_shared(int width, int height) {
        Display* display = connection_.get();
        image_ =
            XShmCreateImage(display, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                            &shm_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!image_)
            return false;
        std::size_t bytes = static_cast<std::size_t>(image_->bytes_per_line) *
                            static_cast<std::size_t>(image_->height);
        shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shm_.shmid < 0)
            return false;
        void* address = shmat(shm_.shmid, nullptr, 0);
        // Marked for removal at once: the segment goes away with its last attachment, also when
        // this process is killed.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void*>(-1)) {
            shm_.shmid = -1;
            return false;
        }
        shm_.shmaddr = image_->data = static_cast<char*>(address);
        shm_.readOnly = False;
        connection_.begin_errors();
        bool ok = XShmAttach(display, &shm_) != 0;
        attached_ = connection_.end_errors().has_value() && ok;
        return attached_;
    }

    bool create_plain(int width, int height) {
        image_ = XCreateImage(connection_.get(), visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                              nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              32, 0);
        if (!image_)
            return false;
        // XDestroyImage frees the data with free().
        image_->data = static_cast<char*>(
            std::calloc(static_cast<std::size_t>(image_->bytes_per_line) * image_->height, 1));
        if (!image_->data) {
            XDestroyImage(image_);
            image_ = nullptr;
            return false;
        }
        return true;
    }

    void release() {
        if (!image_)
            return;
        if (shm_.shmaddr) {
            if (attached_) {
                XShmDetach(connection_.get(), &shm_);
                XSync(connection_.get(), False);
            }
            shmdt(shm_.shmaddr);
            image_->data = nullptr;
        }
        XDestroyImage(image_);
        image_ = nullptr;
        shm_ = {};
        attached_ = false;
    }

    x11::Connection& connection_;
    Window window_;
    Visual* visual_;
    int depth_;
    bool use_shm_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool attached_ = false;
};

// Blends the cursor image (premultiplied ARGB, one pixel per unsigned long) over the picture.
void draw_cursor(Display* display, XImage& image, int window_x, int window_y) {
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (!cursor)
        return;
    int left = cursor->x - cursor->xhot - window_x;
    int top = cursor->y - cursor->yhot - window_y;
    for (int cy = 0; cy < cursor->height; ++cy) {
        int y = top + cy;
        if (y < 0 || y >= image.height)
            continue;
        auto* row = reinterpret_cast<std::uint8_t*>(image.data) +
                    static_cast<std::ptrdiff_t>(y) * image.bytes_per_line;
        for (int cx = 0; cx < cursor->width; ++cx) {
            int x = left + cx;
            if (x < 0 || x >= image.width)
                continue;
            auto argb = static_cast<std::uint32_t>(
                cursor->pixels[static_cast<std::size_t>(cy) * cursor->width + cx]);
            std::uint32_t alpha = argb >> 24;
            if (alpha == 0)
                continue;
            std::uint8_t* px = row + static_cast<std::ptrdiff_t>(x) * 4;
            for (int c = 0; c < 3; ++c) {
                std::uint32_t src = (argb >> (8 * c)) & 0xff;
                px[c] = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(255, src + px[c] * (255 - alpha) / 255));
            }
        }
    }
    XFree(cursor);
}

class X11CaptureRun final : public CaptureControl {
  public:
    X11CaptureRun(std::unique_ptr<x11::Connection> connection, Window window, Visual* visual,
                  int depth, bool use_shm, bool cursor, int interval_ms, int wake_fd,
                  FrameHandler on_frame, ClosedHandler on_closed)
        : connection_(std::move(connection)), window_(window),
          grabber_(*connection_, window, visual, depth, use_shm), cursor_(cursor),
          interval_(std::chrono::milliseconds(interval_ms)), wake_fd_(wake_fd),
          on_frame_(std::move(on_frame)), on_closed_(std::move(on_closed)) {}

    ~X11CaptureRun() override {
        stop();
        ::close(wake_fd_);
    }

    void launch() {
        thread_ = std::thread([this] { run(); });
    }

    void stop() override {
        std::lock_guard lock(stop_mutex_);
        halt_.store(true);
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
        if (thread_.joinable())
            thread_.join();
    }

  private:
    void run() {
        Display* display = connection_->get();
        auto next = Clock::now();
        while (!halt_.load()) {
            bool closed = false;
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == DestroyNotify && event.xdestroywindow.window == window_)
                    closed = true;
            }
            if (closed) {
                halt_.store(true);
                on_closed_();
                return;
            }
            auto now = Clock::now();
            if (now >= next) {
                if (!capture_once())
                    return;
                next += interval_;
                // Late grabs are not made up in a burst.
                if (next <= now)
                    next = now + interval_;
            }
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(std::max<long long>(0, wait.count())));
        }
    }

    // False when the frame handler failed, which ends the capture.
    bool capture_once() {
        Display* display = connection_->get();
        connection_->begin_errors();
        XWindowAttributes attributes{};
        bool ok = XGetWindowAttributes(display, window_, &attributes) != 0;
        int x = 0;
        int y = 0;
        Window child = 0;
        XWindowAttributes root{};
        if (ok)
            ok = XTranslateCoordinates(display, window_, attributes.root, 0, 0, &x, &y, &child) !=
                     0 &&
                 XGetWindowAttributes(display, attributes.root, &root) != 0;
        // A window that is going away is noticed through its DestroyNotify.
        if (!connection_->end_errors() || !ok)
            return true;
        // Unmapped or iconified: no picture until it is shown again.
        if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0)
            return true;
        int left = std::max(0, -x);
        int top = std::max(0, -y);
        int right = std::min(attributes.width, root.width - x);
        int bottom = std::min(attributes.height, root.height - y);
        XImage* image = grabber_.grab(attributes.width, attributes.height, left, top, right - left,
                                      bottom - top);
        if (!image)
            return true;
        if (!is_bgrx(*image))
            return false;
        if (cursor_)
            draw_cursor(display, *image, x, y);
        // The fourth byte of a 24-bit visual is padding; the pictures are opaque.
        for (int row = 0; row < image->height; ++row) {
            auto* p = reinterpret_cast<std::uint8_t*>(image->data) +
                      static_cast<std::ptrdiff_t>(row) * image->bytes_per_line;
            for (int col = 0; col < image->width; ++col)
                p[col * 4 + 3] = 0xff;
        }
        CapturedPicture picture{reinterpret_cast<const std::uint8_t*>(image->data),
                                static_cast<std::uint32_t>(image->width),
                                static_cast<std::uint32_t>(image->height),
                                static_cast<std::size_t>(image->bytes_per_line)};
        return on_frame_(picture).has_value();
    }

    std::unique_ptr<x11::Connection> connection_;
    Window window_;
    Grabber grabber_;
    bool cursor_;
    Clock::duration interval_;
    int wake_fd_;
    FrameHandler on_frame_;
    ClosedHandler on_closed_;
    std::atomic<bool> halt_{false};
    std::mutex stop_mutex_;
    std::thread thread_;
};

} // namespace

X11WindowCapture::X11WindowCapture(std::string display_name, int interval_ms)
    : display_name_(std::move(display_name)), interval_ms_(std::max(1, interval_ms)) {}

Result<std::unique_ptr<CaptureControl>> X11WindowCapture::start(NativeWindow window,
                                                                const CaptureOptions& options,
                                                                FrameHandler on_frame,
                                                                ClosedHandler on_closed) {
    if (window == 0)
        return fail("no window to capture");
    // X never draws a border around a captured window.
    if (options.border.value_or(false))
        return fail("a capture border is not available");
    auto connection = x11::Connection::open(display_name_);
    if (!connection)
        return fail(connection.error());
    Display* display = (*connection)->get();

    // Selected before the window is checked, so that its destruction cannot slip in between.
    (*connection)->begin_errors();
    XSelectInput(display, window, StructureNotifyMask);
    XWindowAttributes attributes{};
    bool ok = XGetWindowAttributes(display, window, &attributes) != 0;
    if (auto checked = (*connection)->end_errors(); !checked)
        return fail(checked.error());
    if (!ok)
        return fail("cannot read the window's attributes");
    Visual* visual = attributes.visual;
    if ((attributes.depth != 24 && attributes.depth != 32) || !visual ||
        visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
        return fail(
            format_text("unsupported pixel format of the window (depth {})", attributes.depth));

    bool cursor = options.cursor.value_or(false);
    if (cursor) {
        int event_base = 0;
        int error_base = 0;
        if (!XFixesQueryExtension(display, &event_base, &error_base))
            return fail("the X server has no XFixes extension to draw the cursor");
    }
    bool use_shm = XShmQueryExtension(display) != 0;

    int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0)
        return fail(sys_error_text(errno));
    auto run = std::make_unique<X11CaptureRun>(std::move(*connection), window, visual,
                                               attributes.depth, use_shm, cursor, interval_ms_,
                                               wake_fd, std::move(on_frame), std::move(on_closed));
    run->launch();
    return run;
}

std::optional<ClientArea> X11WindowCapture::client_area(NativeWindow window) {
    if (window == 0)
        return std::nullopt;
    auto connection = x11::Connection::open(display_name_);
    if (!connection)
        return std::nullopt;
    return (*connection)->client_area(window);
}

bool X11WindowCapture::is_minimized(NativeWindow window) {
    if (window == 0)
        return false;
    auto connection = x11::Connection::open(display_name_);
    return connection && (*connection)->is_minimized(window);
}

WindowCaptureApi& system_window_capture() {
    // Never destroyed: a capture may still be stopping while the process exits.
    static auto* capture = new X11WindowCapture();
    return *capture;
}

} // namespace kelbo::platform
