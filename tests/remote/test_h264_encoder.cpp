#include "remote/h264_encoder.h"
#include "remote/jpeg_snapshot.h"

#include <gtest/gtest.h>

#include <map>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/process.h"
#include "remote/encoder_texts.h"

namespace kelbo::remote {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

constexpr auto kLimit = 30s;
const fs::path kFfmpeg = "/usr/bin/ffmpeg";

// ---- command lines ----

TEST(EncoderCommandLine, MatchesTheQualityAndTheWindow) {
    const std::vector<std::string> default_quality = {"-hide_banner",
                                                      "-loglevel",
                                                      "error",
                                                      "-f",
                                                      "rawvideo",
                                                      "-pix_fmt",
                                                      "bgra",
                                                      "-s",
                                                      "1920x1080",
                                                      "-framerate",
                                                      "10",
                                                      "-i",
                                                      "pipe:0",
                                                      "-r",
                                                      "10",
                                                      "-vf",
                                                      "scale=1280:-2:flags=fast_bilinear",
                                                      "-c:v",
                                                      "libx264",
                                                      "-preset",
                                                      "ultrafast",
                                                      "-tune",
                                                      "zerolatency",
                                                      "-profile:v",
                                                      "baseline",
                                                      "-level:v",
                                                      "4.0",
                                                      "-pix_fmt",
                                                      "yuv420p",
                                                      "-b:v",
                                                      "800k",
                                                      "-maxrate",
                                                      "1200k",
                                                      "-bufsize",
                                                      "800k",
                                                      "-g",
                                                      "20",
                                                      "-keyint_min",
                                                      "10",
                                                      "-sc_threshold",
                                                      "0",
                                                      "-x264-params",
                                                      "slices=1:repeat-headers=1",
                                                      "-f",
                                                      "flv",
                                                      "-flvflags",
                                                      "no_duration_filesize",
                                                      "pipe:1"};
    EXPECT_EQ(encoder_arguments({1920, 1080}, {1280, 800}), default_quality);

    struct Case {
        EncoderQuality quality;
        const char *scale, *rate, *maxrate;
    };
    for (auto c : {Case{{1792, 1800}, "scale=1792:-2:flags=fast_bilinear", "1800k", "2700k"},
                   Case{{896, 300}, "scale=896:-2:flags=fast_bilinear", "300k", "450k"},
                   Case{{1280, 801}, "scale=1280:-2:flags=fast_bilinear", "801k", "1201k"}}) {
        auto args = encoder_arguments({640, 360}, c.quality);
        auto value = [&](const std::string& option) {
            auto it = std::find(args.begin(), args.end(), option);
            return it == args.end() || it + 1 == args.end() ? std::string() : *(it + 1);
        };
        EXPECT_EQ(value("-s"), "640x360");
        EXPECT_EQ(value("-vf"), c.scale);
        EXPECT_EQ(value("-b:v"), c.rate);
        EXPECT_EQ(value("-bufsize"), c.rate);
        EXPECT_EQ(value("-maxrate"), c.maxrate);
    }
}

TEST(EncoderCommandLine, SnapshotOfALargeFrame) {
    const std::vector<std::string> expected = {
        "-hide_banner",  "-loglevel", "error",     "-f",    "rawvideo",   "-pix_fmt",
        "bgra",          "-s",        "2560x1440", "-i",    "pipe:0",     "-vf",
        "scale=1000:-2", "-frames:v", "1",         "-f",    "image2pipe", "-vcodec",
        "mjpeg",         "-q:v",      "5",         "pipe:1"};
    EXPECT_EQ(snapshot_arguments({2560, 1440}), expected);
}

TEST(EncoderErrorLine, ReportsTheFirstLineThatIsNotBlank) {
    const std::string long_line(300, 'x');
    const std::string cjk_line = [] {
        std::string s;
        for (int i = 0; i < 250; ++i)
            s += "错";
        return s;
    }();
    struct Case {
        std::string bytes;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"first\nsecond\n", "first"},
        {"  \n\t \r\n  real problem  \r\nnext", "real problem"},
        {"only\r", "only"},
        {"   \n \r\n", std::nullopt},
        {"", std::nullopt},
        {long_line + "\n", std::string(200, 'x')},
        {cjk_line,
         [] {
             std::string s;
             for (int i = 0; i < 200; ++i)
                 s += "错";
             return s;
         }()},
        {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
        {"\xe3\x80\x80 wide space around \xe3\x80\x80", "wide space around"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encoder_error_line(c.bytes), c.line) << c.bytes;
}

// ---- running the helper ----

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kelbo-encoder-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path script(const std::string& name, const std::string& body) const {
        fs::path p = path / name;
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
};

EncoderPicture make_picture(std::uint32_t width, std::uint32_t height, std::uint8_t shade = 0) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* px = bytes->data() + (std::size_t{y} * width + x) * 4;
            px[0] = static_cast<std::uint8_t>(x + shade);
            px[1] = static_cast<std::uint8_t>(y);
            px[2] = static_cast<std::uint8_t>((x ^ y) + shade);
            px[3] = 255;
        }
    return {std::shared_ptr<const std::uint8_t>(bytes, bytes->data()), bytes->size(), width,
            height};
}

// The capture's slot as the encoder sees it.
class PictureSlot {
  public:
    void set(EncoderPicture p) {
        std::lock_guard lock(mutex_);
        picture_ = std::move(p);
    }
    PictureSource source() {
        return [this]() -> std::optional<EncoderPicture> {
            std::lock_guard lock(mutex_);
            if (picture_)
                ++served_[{picture_->width, picture_->height}];
            return picture_;
        };
    }
    // How many times a picture of this size was handed out.
    int served(std::uint32_t width, std::uint32_t height) {
        std::lock_guard lock(mutex_);
        return served_[{width, height}];
    }

  private:
    std::mutex mutex_;
    std::optional<EncoderPicture> picture_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> served_;
};

class ErrorLog {
  public:
    ErrorSink sink() {
        return [this](std::string text) {
            std::lock_guard lock(mutex_);
            texts_.push_back(std::move(text));
            changed_.notify_all();
        };
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    bool wait_for_count(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLimit, [&] { return texts_.size() >= n; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
};

template <class Pred> bool eventually(Pred pred) {
    auto until = std::chrono::steady_clock::now() + kLimit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The async runtime of the tests: two worker threads, as the program's pool has several.
class Runtime : public ::testing::Test {
  protected:
    Runtime() : work_(asio::make_work_guard(io_)) {
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] { io_.run(); });
    }
    ~Runtime() override {
        work_.reset();
        io_.stop();
        for (auto& t : threads_)
            t.join();
    }
    template <class T> T run(asio::awaitable<T> body) {
        auto done = asio::co_spawn(io_, std::move(body), asio::use_future);
        if (done.wait_for(2 * kLimit) != std::future_status::ready)
            ADD_FAILURE() << "the coroutine did not finish";
        return done.get();
    }
    void run(asio::awaitable<void> body) {
        auto done = asio::co_spawn(io_, std::move(body), asio::use_future);
        if (done.wait_for(2 * kLimit) != std::future_status::ready)
            ADD_FAILURE() << "the coroutine did not finish";
        done.get();
    }

    asio::io_context io_{2};
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

// The next item, or none when the channel closed or nothing came within the limit.
asio::awaitable<std::optional<EncoderOutput>> next_item(EncoderOutputReceiver& output) {
    asio::steady_timer timer(co_await asio::this_coro::executor, kLimit);
    // Built apart from the co_await: GCC 12 mishandles temporaries inside one.
    auto either = output.receive() || timer.async_wait(asio::use_awaitable);
    auto got = co_await std::move(either);
    if (got.index() != 0)
        co_return std::nullopt;
    co_return std::get<0>(std::move(got));
}

Bytes base64_decode(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        acc = (acc << 6) | static_cast<std::uint32_t>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    return out;
}

using EncoderRun = Runtime;

TEST_F(EncoderRun, StreamsAStillPictureStartingWithAKeyFrame) {
    PictureSlot slot;
    ErrorLog errors;
    // Published once and never changed: the feeder repeats it.
    slot.set(make_picture(320, 240));
    std::optional<Encoder> encoder;
    std::vector<EncoderOutput> items;
    run([&]() -> asio::awaitable<void> {
        auto sink = errors.sink();
        auto pictures = slot.source();
        auto started = co_await start_encoder(kFfmpeg, sink, pictures, {640, 300});
        if (!started)
            co_return;
        encoder.emplace(std::move(started->encoder));
        std::size_t units = 0;
        while (units < 4) {
            auto item = co_await next_item(started->output);
            if (!item)
                break;
            units += std::holds_alternative<AccessUnit>(*item);
            items.push_back(std::move(*item));
        }
        EXPECT_EQ(encoder->stream_size(), (StreamSize{320, 240}));
        EXPECT_FALSE(encoder->has_exited());
        co_await stop_encoder(encoder);
        // Whatever was queued can still be taken; then the channel is closed.
        while (co_await next_item(started->output)) {
        }
        EXPECT_TRUE(started->output.closed());
    }());
    EXPECT_FALSE(encoder.has_value());
    EXPECT_EQ(errors.texts(), std::vector<std::string>{});
    EXPECT_TRUE(eventually([] { return platform::recorded_sidecar_count() == 0; }));

    ASSERT_GE(items.size(), 5u);
    const auto* config = std::get_if<CodecConfig>(&items[0]);
    ASSERT_NE(config, nullptr) << "the configuration comes first";
    Bytes record = base64_decode(config->description);
    ASSERT_GE(record.size(), 12u);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[4], 0xFF);
    EXPECT_EQ(record[5], 0xE1);
    std::size_t sps_length = (std::size_t{record[6]} << 8) | record[7];
    ASSERT_GE(record.size(), 8 + sps_length);
    Bytes sps(record.begin() + 8, record.begin() + 8 + static_cast<std::ptrdiff_t>(sps_length));
    ASSERT_GE(sps.size(), 4u);
    EXPECT_EQ(sps[0] & 0x1F, 7);
    char codec[16];
    std::snprintf(codec, sizeof codec, "avc1.%02x%02x%02x", sps[1], sps[2], sps[3]);
    EXPECT_EQ(config->codec, codec);
    EXPECT_EQ(sps[1], 0x42) << "baseline profile";
    EXPECT_EQ(sps[3], 40) << "level 4.0";

    const auto* first = std::get_if<AccessUnit>(&items[1]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bytes[0], 1) << "the first picture is a key frame";
    for (std::size_t i = 2; i < items.size(); ++i) {
        if (const auto* au = std::get_if<AccessUnit>(&items[i])) {
            EXPECT_LE(au->bytes[0], 1);
        }
    }
}

TEST_F(EncoderRun, EndsByItselfWhenThePictureSizeChanges) {
    PictureSlot slot;
    ErrorLog errors;
    slot.set(make_picture(320, 240));
    std::optional<Encoder> encoder;
    bool closed = false;
    int pictures_out = 0;
    run([&]() -> asio::awaitable<void> {
        auto sink = errors.sink();
        auto pictures = slot.source();
        auto started = co_await start_encoder(kFfmpeg, sink, pictures, {320, 300});
        if (!started)
            co_return;
        encoder.emplace(std::move(started->encoder));
        // Once pictures flow, the window is resized.
        while (auto item = co_await next_item(started->output)) {
            if (std::holds_alternative<AccessUnit>(*item)) {
                ++pictures_out;
                slot.set(make_picture(400, 300));
                break;
            }
        }
        while (auto item = co_await next_item(started->output))
            pictures_out += std::holds_alternative<AccessUnit>(*item);
        closed = started->output.closed();
    }());
    EXPECT_TRUE(closed) << "the feeder closed the input, the helper finished and exited";
    // Every picture written to the encoder came out, its last one too (the first picture handed
    // out only gave the start its size).
    EXPECT_EQ(pictures_out, slot.served(320, 240) - 1);
    ASSERT_TRUE(encoder.has_value());
    EXPECT_TRUE(eventually([&] { return encoder->has_exited(); }));
    EXPECT_EQ(encoder->stream_size(), (StreamSize{320, 240}));
    run([&]() -> asio::awaitable<void> { co_await stop_encoder(encoder); }());
    EXPECT_EQ(platform::recorded_sidecar_count(), 0u);
}

TEST_F(EncoderRun, StartFailuresAreRecorded) {
    PictureSlot empty, filled;
    filled.set(make_picture(64, 48));
    struct Case {
        const char* name;
        fs::path program;
        PictureSlot* pictures;
        std::string expected_prefix;
    };
    const Case cases[] = {
        {"no picture within the first-picture wait", kFfmpeg, &empty,
         std::string(texts::kNoPictureYet)},
        {"the helper cannot be started", "/nonexistent/ffmpeg", &filled,
         "启动内置编码器失败：No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorLog errors;
        bool started = true;
        run([&]() -> asio::awaitable<void> {
            auto sink = errors.sink();
            auto pictures = c.pictures->source();
            auto s = co_await start_encoder(c.program, sink, pictures, {1280, 800});
            started = s.has_value();
        }());
        EXPECT_FALSE(started);
        EXPECT_EQ(errors.texts(), std::vector<std::string>{c.expected_prefix});
    }
    // The waiting text is not one the status ticker clears when pictures come back.
    EXPECT_NE(std::string(texts::kNoPictureYet).rfind("窗口画面暂不可采集", 0), 0u);
}

TEST_F(EncoderRun, ReportsTheHelpersFirstErrorLineAndStopsAHelperThatDoesNotReact) {
    TempDir dir;
    // Reads none of its input and never exits by itself.
    auto stubborn =
        dir.script("ffmpeg", "printf '   \\n  first problem  \\nsecond problem\\n' >&2\n"
                             "trap '' TERM\nexec sleep 60");
    PictureSlot slot;
    slot.set(make_picture(320, 240));
    ErrorLog errors;
    std::optional<Encoder> encoder;
    run([&]() -> asio::awaitable<void> {
        auto sink = errors.sink();
        auto pictures = slot.source();
        auto started = co_await start_encoder(stubborn, sink, pictures, {1280, 800});
        if (started)
            encoder.emplace(std::move(started->encoder));
    }());
    ASSERT_TRUE(encoder.has_value());
    ASSERT_TRUE(errors.wait_for_count(1));
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"编码器：first problem"});
    EXPECT_FALSE(encoder->has_exited());
    run([&]() -> asio::awaitable<void> {
        co_await stop_encoder(encoder);
        co_await stop_encoder(encoder); // an empty slot: nothing
    }());
    EXPECT_FALSE(encoder.has_value());
    EXPECT_EQ(platform::recorded_sidecar_count(), 0u) << "killed and reaped";
    EXPECT_EQ(errors.texts().size(), 1u);
}

// ---- JPEG snapshot ----

// Width and height from the JPEG's start-of-frame segment.
std::optional<StreamSize> jpeg_size(const Bytes& jpeg) {
    for (std::size_t i = 2; i + 9 < jpeg.size();) {
        if (jpeg[i] != 0xFF)
            return std::nullopt;
        std::uint8_t marker = jpeg[i + 1];
        std::size_t length = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
        if (marker >= 0xC0 && marker <= 0xC3)
            return StreamSize{static_cast<std::uint32_t>((jpeg[i + 7] << 8) | jpeg[i + 8]),
                              static_cast<std::uint32_t>((jpeg[i + 5] << 8) | jpeg[i + 6])};
        i += 2 + length;
    }
    return std::nullopt;
}

using Snapshot = Runtime;

TEST_F(Snapshot, MakesAJpegOneThousandPixelsWide) {
    PictureSlot slot;
    slot.set(make_picture(2560, 1440, 40));
    // A loaded test machine needs more than the product's 3 s for a picture this large.
    auto jpeg = run(jpeg_snapshot(kFfmpeg, slot.source(), kLimit));
    ASSERT_TRUE(jpeg.has_value());
    ASSERT_GE(jpeg->size(), 4u);
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    EXPECT_EQ((*jpeg)[jpeg->size() - 2], 0xFF);
    EXPECT_EQ((*jpeg)[jpeg->size() - 1], 0xD9);
    EXPECT_EQ(jpeg_size(*jpeg), (StreamSize{1000, 562})) << "height in proportion, even";
    EXPECT_EQ(platform::recorded_sidecar_count(), 0u);
}

TEST_F(Snapshot, FailsWithoutAPictureOrOutput) {
    TempDir dir;
    PictureSlot empty, filled;
    filled.set(make_picture(64, 48));
    struct Case {
        const char* name;
        fs::path program;
        PictureSlot* pictures;
        std::chrono::milliseconds limit = kLimit;
    };
    const Case cases[] = {
        {"no picture captured yet", kFfmpeg, &empty},
        {"the helper cannot be started", "/nonexistent/ffmpeg", &filled},
        {"the helper exits normally without output", dir.script("quiet", "cat >/dev/null\nexit 0"),
         &filled},
        {"the helper exits at once without reading", dir.script("gone", "exit 1"), &filled},
        {"the helper takes longer than the limit",
         dir.script("slow", "cat >/dev/null\nprintf partial\nexec sleep 60"), &filled, 300ms},
        {"the helper reads nothing within the limit", dir.script("deaf", "exec sleep 60"), &filled,
         300ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(run(jpeg_snapshot(c.program, c.pictures->source(), c.limit)).has_value());
        EXPECT_EQ(platform::recorded_sidecar_count(), 0u) << "no helper is left running";
    }
}

} // namespace
} // namespace kelbo::remote
