// Remote desktop benchmark: the whole road from the desktop's window to a phone, on loopback. A
// private X server shows a window that the benchmark paints; the real remote session captures
// it, encodes it with the shipped ffmpeg (software x264) and sends it to a fake relay over TLS;
// a phone stand-in takes the relay's messages and decodes them with libavcodec as the phone's
// decoder does, one access unit per packet. Every painted picture carries its number in two rows of black and white
// blocks (the second the inverse of the first), which the stand-in reads from each decoded
// picture, so each picture's road is timed from its painting to its decoding.
//
//   1. latency: a mostly still window whose number changes every 330 ms (so changes fall at
//      every phase of the 10 fps stream); p50 and p95 of paint-to-decoded time.
//   2. slow relay: a window full of motion (enough to fill the bit rate) and a relay that reads
//      at half the stream's bit rate; the age of the newest picture the phone has decoded,
//      sampled every 100 ms.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

#include "../tests/support/fake_relay.h"
#include "../tests/fakes/test_authority.h"
#include "datatunnel/forward_request.h"
#include "platform/sidecar_lookup.h"
#include "platform/x11_capture.h"
#include "platform/x11_input.h"
#include "remote/remote_handle.h"
#include "bench_results.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kBits = 12;
constexpr int kBlock = 80; // side of one number block, in window pixels
constexpr double kLatencyGoalMs = 150;
constexpr double kAgeGoalMs = 1500;
constexpr unsigned kBitrateKbps = 800; // the session's default quality
// Rectangles painted anew in every picture of the slow-relay part: motion enough for the
// encoder to fill its bit rate.
constexpr int kMotion = 40;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_remote: %s\n", what.c_str());
    std::exit(2);
}

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// ---- private X server ------------------------------------------------------------------------

class Xvfb {
  public:
    Xvfb() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            die("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", "3",   "-screen", "0",
                              "1280x800x24",   "-nolisten",  "tcp", nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ))
            die("cannot start Xvfb");
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            die("Xvfb did not report its display");
        display_ = ":" + number;
    }
    ~Xvfb() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// ---- the painted window ----------------------------------------------------------------------

class Painter {
  public:
    explicit Painter(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
        if (!dpy_)
            die("cannot open the X display");
        XSetWindowAttributes a{};
        a.background_pixel = 0x808080;
        a.event_mask = ExposureMask | StructureNotifyMask;
        window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, kWidth, kHeight, 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                                &a);
        XMapWindow(dpy_, window_);
        for (XEvent e;;) {
            XNextEvent(dpy_, &e);
            if (e.type == Expose)
                break;
        }
        gc_ = XCreateGC(dpy_, window_, 0, nullptr);
    }
    ~Painter() {
        XFreeGC(dpy_, gc_);
        XCloseDisplay(dpy_);
    }
    Window window() const { return window_; }

    // Paints picture `number` (with `motion` random rectangles below the blocks) and answers
    // when the server has drawn it.
    Clock::time_point paint(unsigned number, int motion) {
        for (int i = 0; i < kBits; ++i) {
            bool bit = (number >> i) & 1u;
            fill(i * kBlock, 0, kBlock, kBlock, bit ? 0xffffff : 0x000000);
            fill(i * kBlock, kBlock, kBlock, kBlock, bit ? 0x000000 : 0xffffff);
        }
        for (int i = 0; i < motion; ++i) {
            int x = static_cast<int>(random_() % (kWidth - 40));
            int y = 2 * kBlock + static_cast<int>(random_() % (kHeight - 2 * kBlock - 40));
            fill(x, y, 40, 40, static_cast<unsigned long>(random_() & 0xffffff));
        }
        XSync(dpy_, False);
        return Clock::now();
    }

  private:
    void fill(int x, int y, int w, int h, unsigned long rgb) {
        XSetForeground(dpy_, gc_, rgb);
        XFillRectangle(dpy_, window_, gc_, x, y, static_cast<unsigned>(w),
                       static_cast<unsigned>(h));
    }
    Display* dpy_;
    Window window_ = 0;
    GC gc_{};
    std::minstd_rand random_{11};
};

// ---- the phone stand-in ----------------------------------------------------------------------

std::vector<std::uint8_t> base64_decode(const std::string& text) {
    auto bytes = kelbo::datatunnel::decode_base64_strict(text).value_or(std::string{});
    return {bytes.begin(), bytes.end()};
}

// Decodes what the relay received as the phone's decoder does: the "init" message's
// description is the decoder's configuration record, and every access-unit message minus its
// key byte is one length-prefixed picture, handed to libavcodec as one packet (one thread, low
// delay, so a picture leaves the decoder with its own packet). Notes when each picture number
// first shows.
class Phone {
  public:
    explicit Phone(std::shared_ptr<kelbo::tunnel_test::RelayPeer> peer) : peer_(std::move(peer)) {
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!packet_ || !frame_)
            die("libavcodec: out of memory");
        thread_ = std::thread([this] { run(); });
    }
    ~Phone() {
        done_ = true;
        thread_.join();
        avcodec_free_context(&decoder_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
    }

    // When each picture number was first decoded.
    std::map<unsigned, Clock::time_point> decoded() const {
        std::lock_guard lock(mutex_);
        return decoded_;
    }
    std::optional<unsigned> newest() const {
        std::lock_guard lock(mutex_);
        return newest_;
    }
    std::size_t bytes_received() const { return bytes_; }

  private:
    void configure(const std::vector<std::uint8_t>& record) {
        avcodec_free_context(&decoder_);
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!codec)
            die("libavcodec has no H.264 decoder");
        decoder_ = avcodec_alloc_context3(codec);
        decoder_->thread_count = 1;
        decoder_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        decoder_->extradata =
            static_cast<std::uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(decoder_->extradata, record.data(), record.size());
        decoder_->extradata_size = static_cast<int>(record.size());
        if (avcodec_open2(decoder_, codec, nullptr) < 0)
            die("cannot open the H.264 decoder");
    }

    void decode(const std::string& message) {
        if (!decoder_ || message.size() < 2)
            return;
        if (av_new_packet(packet_, static_cast<int>(message.size() - 1)) < 0)
            return;
        std::memcpy(packet_->data, message.data() + 1, message.size() - 1);
        if (message[0] == 1)
            packet_->flags |= AV_PKT_FLAG_KEY;
        int sent = avcodec_send_packet(decoder_, packet_);
        av_packet_unref(packet_);
        if (sent < 0)
            return;
        while (avcodec_receive_frame(decoder_, frame_) == 0) {
            auto now = Clock::now();
            auto number = read_number(*frame_);
            av_frame_unref(frame_);
            if (!number)
                continue;
            std::lock_guard lock(mutex_);
            decoded_.emplace(*number, now);
            if (!newest_ || *number > *newest_)
                newest_ = number;
        }
    }

    void run() {
        std::size_t next = 0;
        while (!done_) {
            if (!peer_->wait_messages_for(next + 1, 100ms))
                continue;
            for (auto& m : peer_->messages_since(next)) {
                ++next;
                bytes_ += m.data.size();
                if (!m.binary) {
                    auto at = m.data.find("\"description\":\"");
                    if (at == std::string::npos)
                        continue;
                    at += 15;
                    configure(base64_decode(m.data.substr(at, m.data.find('"', at) - at)));
                    continue;
                }
                if (!m.data.empty() && static_cast<std::uint8_t>(m.data[0]) <= 1)
                    decode(m.data); // else not an access unit
            }
        }
    }

    // The number in the two rows of blocks, read from the luma plane; none unless every block
    // pair reads clearly.
    static std::optional<unsigned> read_number(const AVFrame& picture) {
        if (picture.width <= 0 || !picture.data[0])
            return std::nullopt;
        const double scale = static_cast<double>(kWidth) / picture.width;
        auto luma = [&](int x, int y) {
            int px = std::min(picture.width - 1, static_cast<int>(x / scale));
            int py = std::min(picture.height - 1, static_cast<int>(y / scale));
            return int{picture.data[0][static_cast<std::ptrdiff_t>(py) * picture.linesize[0] + px]};
        };
        unsigned number = 0;
        for (int i = 0; i < kBits; ++i) {
            int x = i * kBlock + kBlock / 2;
            int top = luma(x, kBlock / 2);
            int bottom = luma(x, kBlock + kBlock / 2);
            bool one = top > 192 && bottom < 64;
            bool zero = top < 64 && bottom > 192;
            if (!one && !zero)
                return std::nullopt;
            if (one)
                number |= 1u << i;
        }
        return number;
    }

    std::shared_ptr<kelbo::tunnel_test::RelayPeer> peer_;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::atomic<bool> done_{false};
    std::atomic<std::size_t> bytes_{0};
    mutable std::mutex mutex_;
    std::map<unsigned, Clock::time_point> decoded_;
    std::optional<unsigned> newest_;
    std::thread thread_;
};

// ---- one run ---------------------------------------------------------------------------------

struct Setup {
    const std::string& display;
    const kelbo::fakes::TestAuthority& authority;
    Painter& painter;
};

struct Session {
    Session(const Setup& s, kelbo::tunnel_test::RelayTuning tuning)
        : relay(s.authority, kelbo::tunnel_test::RelayMode::serve, "127.0.0.1", tuning),
          capture(s.display), input(s.display), handle(settings(), capture, input) {
        auto started = kelbo::remote::remote_start(handle, {}, "bench-ticket", "bench-device-01",
                                                   s.painter.window());
        if (!started)
            die("remote_start: " + started.error());
        if (!relay.wait_peers(1))
            die("the session did not reach the relay");
        peer = relay.peer(0);
    }
    ~Session() {
        kelbo::remote::remote_stop(handle);
        for (int i = 0; i < 300 && handle.sessions_running() > 0; ++i)
            std::this_thread::sleep_for(10ms);
    }
    kelbo::remote::RemoteSettings settings() const {
        kelbo::remote::RemoteSettings s;
        s.relay_base = relay.base();
        return s;
    }

    kelbo::tunnel_test::FakeRelay relay;
    kelbo::platform::X11WindowCapture capture;
    kelbo::platform::X11Input input;
    kelbo::remote::RemoteHandle handle;
    std::shared_ptr<kelbo::tunnel_test::RelayPeer> peer;
};

// Paints numbered pictures every `period` for `length`, noting when each was painted;
// `between` runs while it waits.
using Painted = std::map<unsigned, Clock::time_point>;
Painted paint_for(Painter& painter, unsigned& number, Clock::duration period,
                  Clock::duration length, int motion, Painted painted = {},
                  const std::function<void(const Painted&)>& between = {}) {
    const auto end = Clock::now() + length;
    auto next = Clock::now();
    while (Clock::now() < end) {
        ++number;
        painted[number] = painter.paint(number, motion);
        next += period;
        while (Clock::now() < next) {
            if (between)
                between(painted);
            std::this_thread::sleep_until(std::min(next, Clock::now() + 100ms));
        }
    }
    return painted;
}

} // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    Xvfb xvfb;
    const fs::path dir = fs::temp_directory_path() / ("kelbo-bench-remote-" + std::to_string(::getpid()));
    fs::create_directories(dir / "bin");
    fs::create_symlink("/usr/bin/ffmpeg", dir / "bin" / "ffmpeg");
    kelbo::platform::set_sidecar_dir_for_tests(dir);
    auto authority = kelbo::fakes::make_test_authority(dir, "relay");
    ::setenv("SSL_CERT_FILE", authority.ca_file.c_str(), 1);
    ::unsetenv("SSL_CERT_DIR");
    Painter painter(xvfb.display());
    Setup setup{xvfb.display(), authority, painter};
    unsigned number = 0;

    std::printf("remote: on Xvfb %s, window %dx%d, the session's default quality (1280 wide, "
                "%u kbit/s, 10 fps, libx264 ultrafast), TLS relay on 127.0.0.1,\n"
                "        phone = libavcodec decoding each relayed access unit (one thread, low delay)\n",
                xvfb.display().c_str(), kWidth, kHeight, kBitrateKbps);

    // 1. Paint-to-decoded latency.
    std::vector<double> latencies;
    {
        Session session(setup, {});
        Phone phone(session.peer);
        paint_for(painter, number, 330ms, 3s, 0); // the encoder starts and settles
        auto painted = paint_for(painter, number, 330ms, 20s, 0);
        std::this_thread::sleep_for(1s);
        auto decoded = phone.decoded();
        for (auto& [n, at] : painted)
            if (auto it = decoded.find(n); it != decoded.end())
                latencies.push_back(ms_between(at, it->second));
        std::printf("\n1. latency, a change painted to the decoded picture at the phone: %zu of "
                    "%zu changes seen\n",
                    latencies.size(), painted.size());
    }
    if (latencies.empty())
        die("no painted change reached the phone");
    const double p50 = percentile(latencies, 0.5);
    const double p95 = percentile(latencies, 0.95);
    std::printf("   p50 %.1f ms   p95 %.1f ms   min %.1f ms   max %.1f ms\n", p50, p95,
                percentile(latencies, 0), percentile(latencies, 1));
    std::printf("   goal p50 <= %.0f ms: ratio p50/goal %.2f\n", kLatencyGoalMs,
                p50 / kLatencyGoalMs);
    bench::Results results("remote");
    results.add("latency p50, a change painted to the decoded picture", p50, "ms", std::nullopt,
                bench::Goal{"<=", kLatencyGoalMs, false},
                std::pair{percentile(latencies, 0), percentile(latencies, 1)});
    results.add("latency p95", p95, "ms");

    // 2. Age of the newest decoded picture behind a relay reading at half the bit rate.
    std::vector<double> ages;
    std::size_t received = 0;
    double seconds = 0;
    {
        kelbo::tunnel_test::RelayTuning half{32 * 1024, kBitrateKbps * 1000 / 8 / 2};
        Session session(setup, half);
        Phone phone(session.peer);
        paint_for(painter, number, 100ms, 3s, kMotion);
        const auto start = Clock::now();
        const std::size_t start_bytes = phone.bytes_received();
        auto next_sample = Clock::now() + 100ms;
        // Pictures painted before the measured part count as not delivered: their age is
        // measured from the first picture of the measured part at the latest.
        auto sample = [&](const Painted& painted) {
            if (Clock::now() < next_sample)
                return;
            next_sample += 100ms;
            auto now = Clock::now();
            auto newest = phone.newest();
            auto it = newest ? painted.find(*newest) : painted.end();
            ages.push_back(ms_between(it != painted.end() ? it->second : start, now));
        };
        paint_for(painter, number, 100ms, 20s, kMotion, {}, sample);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        received = phone.bytes_received() - start_bytes;
    }
    std::printf("\n2. slow relay reading %u bytes/s (half the bit rate): the age of the newest "
                "picture decoded at the phone, sampled every 100 ms (%zu samples)\n",
                kBitrateKbps * 1000 / 8 / 2, ages.size());
    std::printf("   relay took %.1f kB/s, %d moving rectangles per picture\n",
                static_cast<double>(received) / 1000 / seconds, kMotion);
    if (ages.empty())
        die("no picture reached the phone behind the slow relay");
    const double age95 = percentile(ages, 0.95);
    std::printf("   p50 %.0f ms   p95 %.0f ms   max %.0f ms\n", percentile(ages, 0.5), age95,
                percentile(ages, 1));
    std::printf("   goal <= %.0f ms: ratio p95/goal %.2f, max/goal %.2f\n", kAgeGoalMs,
                age95 / kAgeGoalMs, percentile(ages, 1) / kAgeGoalMs);

    results.add("age of the newest picture behind a slow relay, p95", age95, "ms", std::nullopt,
                bench::Goal{"<=", kAgeGoalMs, false},
                std::pair{percentile(ages, 0), percentile(ages, 1)});
    results.write();

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
