#pragma once
// Stand-ins for the desktop in the remote session's tests: a capture whose pictures the test
// hands in, an input that writes down every call, and a helper folder with the real ffmpeg.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/text_format.h"
#include "platform/sidecar_lookup.h"
#include "platform/x11_capture.h"
#include "platform/x11_input.h"

namespace kelbo::remote_test {

inline constexpr auto kWaitLimit = std::chrono::seconds(30);

// Polls `condition` until it holds or the limit has passed; answers its last value.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::steady_clock::duration limit = kWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class FakeCapture final : public platform::WindowCaptureApi {
  public:
    bool refuse = false;
    // A picture handed over as soon as the capture starts.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> first_picture;

    Result<std::unique_ptr<platform::CaptureControl>> start(platform::NativeWindow window,
                                                            const platform::CaptureOptions&,
                                                            platform::FrameHandler on_frame,
                                                            platform::ClosedHandler) override {
        std::unique_lock lock(mutex_);
        ++calls_;
        window_ = window;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        if (refuse)
            return fail("no capture here");
        handler_ = std::move(on_frame);
        ++starts_;
        if (first_picture) {
            auto [w, h] = *first_picture;
            std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 128);
            (void)handler_({pixels.data(), w, h, std::size_t{w} * 4});
        }
        return std::make_unique<Control>(*this);
    }
    std::optional<platform::ClientArea> client_area(platform::NativeWindow) override {
        return std::nullopt;
    }
    bool is_minimized(platform::NativeWindow) override { return false; }

    // While held, a start waits (and with it the session, which starts its capture first).
    void hold_starts() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release_starts() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    bool wait_start_called(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWaitLimit, [&] { return calls_ >= n; });
    }

    // A picture of one colour, as the capture thread would hand it over.
    void publish(std::uint32_t width, std::uint32_t height, std::uint8_t shade = 128) {
        std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, shade);
        std::lock_guard lock(mutex_);
        if (handler_)
            (void)handler_({pixels.data(), width, height, std::size_t{width} * 4});
    }
    // A picture whose bytes `paint` fills in.
    void publish_with(std::uint32_t width, std::uint32_t height,
                      const std::function<void(std::vector<std::uint8_t>&)>& paint) {
        std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
        paint(pixels);
        std::lock_guard lock(mutex_);
        if (handler_)
            (void)handler_({pixels.data(), width, height, std::size_t{width} * 4});
    }
    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    int stops() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    platform::NativeWindow window() const {
        std::lock_guard lock(mutex_);
        return window_;
    }

  private:
    struct Control final : platform::CaptureControl {
        explicit Control(FakeCapture& c) : capture(c) {}
        void stop() override {
            std::lock_guard lock(capture.mutex_);
            if (capture.handler_) {
                capture.handler_ = nullptr;
                ++capture.stops_;
            }
        }
        FakeCapture& capture;
    };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int calls_ = 0;
    platform::FrameHandler handler_;
    platform::NativeWindow window_ = 0;
    int starts_ = 0;
    int stops_ = 0;
};

// Writes down every input call, one line each; safe to read while the session writes.
class RecordingInput final : public platform::InputApi {
  public:
    std::optional<platform::ClientArea> area = platform::ClientArea{100, 50, 200, 100};
    std::optional<std::pair<std::int32_t, std::int32_t>> screen = std::pair{1920, 1080};
    // Every call still noted, then answered as failed: a refused input must change nothing.
    bool refuse = false;
    // The main window shown on the screen, and holding the keyboard focus; a focus request
    // gives it the focus when `focus_grants` is set. Asking is not noted as a call.
    std::atomic<bool> viewable{true};
    std::atomic<bool> focused{true};
    std::atomic<bool> focus_grants{true};

    Result<void> mouse_button(platform::MouseButton b, bool down) override {
        return note(format_text("{} {}", b == platform::MouseButton::left ? "left" : "right",
                                down ? "down" : "up"));
    }
    Result<void> mouse_wheel(bool horizontal, std::int32_t data) override {
        return note(format_text("{} {}", horizontal ? "hwheel" : "wheel", data));
    }
    Result<void> move_relative(std::int32_t dx, std::int32_t dy) override {
        return note(format_text("move {} {}", dx, dy));
    }
    Result<void> set_cursor_pos(std::int32_t x, std::int32_t y) override {
        return note(format_text("cursor {} {}", x, y));
    }
    Result<void> key(std::uint16_t vk, bool down) override {
        return note(format_text("key {} {}", vk, down ? "down" : "up"));
    }
    Result<void> unicode_key(char32_t c, bool down) override {
        return note(format_text("char {} {}", static_cast<std::uint32_t>(c), down ? "down" : "up"));
    }
    Result<void> focus_window(platform::NativeWindow w) override {
        if (focus_grants)
            focused = true;
        return note(format_text("focus {}", w));
    }
    bool has_focus(platform::NativeWindow) override { return focused; }
    bool is_viewable(platform::NativeWindow) override { return viewable; }
    std::optional<platform::ClientArea> client_area(platform::NativeWindow) override {
        return area;
    }
    std::optional<std::pair<std::int32_t, std::int32_t>> screen_size() override { return screen; }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

  private:
    Result<void> note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        if (refuse)
            return fail("input refused");
        return {};
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A unique folder that the helper lookup searches, with bin/ffmpeg linked to the system's.
class HelperFolder {
  public:
    explicit HelperFolder(bool with_ffmpeg = true) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelbo-remote-XXXXXX");
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        dir_ = pattern;
        if (with_ffmpeg) {
            std::filesystem::create_directories(dir_ / "bin");
            auto script = dir_ / "bin" / "ffmpeg";
            std::FILE* f = std::fopen(script.c_str(), "w");
            if (!f)
                throw std::runtime_error("helper script");
            std::fprintf(f, "#!/bin/sh\necho \"$*\" >>'%s'\nexec /usr/bin/ffmpeg \"$@\"\n",
                         log_path().c_str());
            std::fclose(f);
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        }
        platform::set_sidecar_dir_for_tests(dir_);
    }
    ~HelperFolder() {
        platform::set_sidecar_dir_for_tests(std::nullopt);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path log_path() const { return dir_ / "calls.log"; }
    // The argument lines of the helper's runs so far that contain `marker`.
    std::vector<std::string> runs(const std::string& marker) const {
        std::vector<std::string> out;
        std::FILE* f = std::fopen(log_path().c_str(), "r");
        if (!f)
            return out;
        char line[4096];
        while (std::fgets(line, sizeof line, f))
            if (std::string(line).find(marker) != std::string::npos)
                out.emplace_back(line);
        std::fclose(f);
        return out;
    }

  private:
    std::filesystem::path dir_;
};

} // namespace kelbo::remote_test
