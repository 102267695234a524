#include "remote/h264_encoder.h"

#include <array>
#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "common/text_format.h"
#include "platform/utf8.h"
#include "remote/encoder_texts.h"

namespace kelbo::remote {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kFirstPictureWait = 1500ms;
constexpr auto kFirstPicturePoll = 50ms;
constexpr auto kFeederPeriod = 100ms;
constexpr std::size_t kOutputReadSize = 8192;
constexpr std::size_t kErrorReadSize = 4096;
constexpr std::size_t kErrorLineChars = 200;
constexpr auto kExitWait = 600ms;
constexpr auto kExitPoll = 10ms;

} // namespace

namespace detail {

// One pipe of the encoder and the timer its task waits on. Only touched on the encoder's
// strand; aborting closes the pipe and wakes the task, which then ends.
struct PipeTask {
    PipeTask(const asio::strand<asio::any_io_executor>& strand, int fd)
        : pipe(strand, fd), timer(strand) {}
    asio::posix::stream_descriptor pipe;
    asio::steady_timer timer;
    bool aborted = false;
};

} // namespace detail

using detail::PipeTask;

std::vector<std::string> encoder_arguments(StreamSize size, EncoderQuality quality) {
    std::string rate = std::to_string(quality.bitrate_kbps) + "k";
    return {"-hide_banner",
            "-loglevel",
            "error",
            "-f",
            "rawvideo",
            "-pix_fmt",
            "bgra",
            "-s",
            format_text("{}x{}", size.width, size.height),
            "-framerate",
            "10",
            "-i",
            "pipe:0",
            "-r",
            "10",
            "-vf",
            format_text("scale={}:-2:flags=fast_bilinear", quality.width),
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
            rate,
            "-maxrate",
            std::to_string(std::uint64_t{quality.bitrate_kbps} * 3 / 2) + "k",
            "-bufsize",
            rate,
            "-g",
            "20",
            "-keyint_min",
            "10",
            "-sc_threshold",
            "0",
            "-x264-params",
            "slices=1:repeat-headers=1",
            // FLV tags frame each picture, so it goes out as soon as it is encoded.
            "-f",
            "flv",
            "-flvflags",
            "no_duration_filesize",
            "pipe:1"};
}

namespace {

bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

struct Char {
    std::uint32_t code;
    std::string_view bytes;
};

// The line's characters, an invalid sequence counting as one U+FFFD per byte.
std::vector<Char> characters(std::string_view line) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::vector<Char> out;
    for (std::size_t at = 0; at < line.size();) {
        if (auto cp = platform::decode_utf8_at(line, at)) {
            out.push_back({cp->value, line.substr(at, cp->length)});
            at += cp->length;
        } else {
            out.push_back({0xFFFD, kReplacement});
            ++at;
        }
    }
    return out;
}

} // namespace

std::optional<std::string> encoder_error_line(std::string_view bytes) {
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        auto chars = characters(line);
        std::size_t first = 0, last = chars.size();
        while (first < last && is_white_space(chars[first].code))
            ++first;
        while (last > first && is_white_space(chars[last - 1].code))
            --last;
        if (first == last)
            continue;
        last = std::min(last, first + kErrorLineChars);
        std::string text;
        for (std::size_t i = first; i < last; ++i)
            text.append(chars[i].bytes);
        return text;
    }
    return std::nullopt;
}

namespace {

asio::awaitable<void> feed_encoder(std::shared_ptr<PipeTask> task, PictureSource pictures,
                                   FeedGate may_feed, StreamSize size) {
    auto next = Clock::now();
    for (;;) {
        error_code ec;
        task->timer.expires_at(next);
        co_await task->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (task->aborted)
            co_return;
        if (auto picture = pictures()) {
            // The encoder was started for one size; the session starts a new one for another.
            if (StreamSize{picture->width, picture->height} != size)
                break;
            if (picture->size == 0)
                break;
            // Held, this tick's picture is skipped. The gate is asked last: its yes is a picture
            // given to the encoder.
            if (!may_feed || may_feed()) {
                co_await asio::async_write(task->pipe,
                                           asio::buffer(picture->pixels.get(), picture->size),
                                           asio::redirect_error(asio::use_awaitable, ec));
                if (ec || task->aborted)
                    break;
            }
        }
        // A late tick is delivered once; the one after it falls back onto the period's grid.
        auto now = Clock::now();
        next += kFeederPeriod;
        if (next < now)
            next += (now - next) / kFeederPeriod * kFeederPeriod;
    }
    error_code ignored;
    task->pipe.close(ignored);
}

asio::awaitable<void> read_encoder_output(std::shared_ptr<PipeTask> task,
                                          EncoderOutputSender sender) {
    EncoderStreamState state;
    std::array<std::uint8_t, kOutputReadSize> buffer;
    for (;;) {
        error_code ec;
        std::size_t n = co_await task->pipe.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (ec || task->aborted)
            co_return;
        for (auto& item : split_encoder_stream(state, std::span(buffer.data(), n)))
            if (!sender.send(std::move(item)))
                co_return;
    }
}

asio::awaitable<void> read_encoder_errors(std::shared_ptr<PipeTask> task, ErrorSink record_error) {
    std::array<char, kErrorReadSize> buffer;
    for (;;) {
        error_code ec;
        std::size_t n = co_await task->pipe.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (ec || task->aborted)
            co_return;
        if (auto line = encoder_error_line(std::string_view(buffer.data(), n)))
            record_error(format_text(texts::kEncoderSaid, *line));
    }
}

void abort_task(const std::optional<asio::strand<asio::any_io_executor>>& strand,
                std::shared_ptr<PipeTask>& task) {
    if (!task || !strand)
        return;
    asio::post(*strand, [task = std::move(task)] {
        task->aborted = true;
        error_code ignored;
        task->pipe.close(ignored);
        task->timer.cancel();
    });
    task.reset();
}

} // namespace

struct EncoderAccess {
    static Encoder make() { return Encoder(); }
    static std::unique_ptr<platform::PipedProcess>& process(Encoder& e) { return e.process_; }
    static auto& strand(Encoder& e) { return e.strand_; }
    static auto& feeder(Encoder& e) { return e.feeder_; }
    static auto& output_reader(Encoder& e) { return e.output_reader_; }
    static auto& error_reader(Encoder& e) { return e.error_reader_; }
    static StreamSize& size(Encoder& e) { return e.size_; }
};

Encoder::Encoder(Encoder&& other) noexcept
    : process_(std::move(other.process_)), strand_(std::move(other.strand_)),
      feeder_(std::move(other.feeder_)), output_reader_(std::move(other.output_reader_)),
      error_reader_(std::move(other.error_reader_)), size_(other.size_) {
    other.strand_.reset();
}

Encoder& Encoder::operator=(Encoder&& other) noexcept {
    if (this != &other) {
        Encoder old(std::move(*this));
        process_ = std::move(other.process_);
        strand_ = std::move(other.strand_);
        other.strand_.reset();
        feeder_ = std::move(other.feeder_);
        output_reader_ = std::move(other.output_reader_);
        error_reader_ = std::move(other.error_reader_);
        size_ = other.size_;
    }
    return *this;
}

Encoder::~Encoder() {
    abort_tasks();
    process_.reset();
}

void Encoder::abort_tasks() {
    abort_task(strand_, feeder_);
    abort_task(strand_, output_reader_);
    abort_task(strand_, error_reader_);
}

bool Encoder::has_exited() const {
    return !process_ || process_->has_exited();
}

asio::awaitable<std::optional<StartedEncoder>> start_encoder(std::filesystem::path ffmpeg,
                                                             ErrorSink record_error,
                                                             PictureSource pictures,
                                                             EncoderQuality quality,
                                                             FeedGate may_feed) {
    auto executor = co_await asio::this_coro::executor;
    const auto deadline = Clock::now() + kFirstPictureWait;
    StreamSize size;
    asio::steady_timer timer(executor);
    for (;;) {
        if (auto picture = pictures()) {
            size = {picture->width, picture->height};
            break;
        }
        if (Clock::now() >= deadline) {
            record_error(std::string(texts::kNoPictureYet));
            co_return std::nullopt;
        }
        timer.expires_after(kFirstPicturePoll);
        co_await timer.async_wait(asio::use_awaitable);
    }

    auto [sender, receiver] = EncoderOutputChannel::make();
    auto started = platform::PipedProcess::start(ffmpeg, encoder_arguments(size, quality));
    if (!started) {
        record_error(format_text(texts::kEncoderStartFailed, started.error()));
        co_return std::nullopt;
    }
    auto process = std::make_unique<platform::PipedProcess>(std::move(*started));
    int in = process->take_stdin(), out = process->take_stdout(), err = process->take_stderr();
    auto missing = in < 0    ? texts::kNoInputPipe
                   : out < 0 ? texts::kNoOutputPipe
                   : err < 0 ? texts::kNoErrorPipe
                             : std::string_view{};
    if (!missing.empty()) {
        for (int fd : {in, out, err})
            if (fd >= 0)
                ::close(fd);
        record_error(std::string(missing));
        co_return std::nullopt; // the process is killed as it goes
    }

    Encoder encoder = EncoderAccess::make();
    auto strand = asio::make_strand(executor);
    EncoderAccess::process(encoder) = std::move(process);
    EncoderAccess::strand(encoder) = strand;
    EncoderAccess::size(encoder) = size;
    auto feeder = std::make_shared<PipeTask>(strand, in);
    auto output_reader = std::make_shared<PipeTask>(strand, out);
    auto error_reader = std::make_shared<PipeTask>(strand, err);
    EncoderAccess::feeder(encoder) = feeder;
    EncoderAccess::output_reader(encoder) = output_reader;
    EncoderAccess::error_reader(encoder) = error_reader;
    asio::co_spawn(strand, feed_encoder(feeder, std::move(pictures), std::move(may_feed), size), asio::detached);
    asio::co_spawn(strand, read_encoder_output(output_reader, std::move(sender)), asio::detached);
    asio::co_spawn(strand, read_encoder_errors(error_reader, std::move(record_error)),
                   asio::detached);
    co_return StartedEncoder{std::move(encoder), std::move(receiver)};
}

asio::awaitable<void> stop_encoder(std::optional<Encoder>& slot) {
    if (!slot)
        co_return;
    Encoder encoder = std::move(*slot);
    slot.reset();

    auto& strand = EncoderAccess::strand(encoder);
    abort_task(strand, EncoderAccess::feeder(encoder));
    auto& process = EncoderAccess::process(encoder);
    process->terminate();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto deadline = Clock::now() + kExitWait;
    while (!process->has_exited() && Clock::now() < deadline) {
        timer.expires_after(kExitPoll);
        error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    abort_task(strand, EncoderAccess::output_reader(encoder));
    abort_task(strand, EncoderAccess::error_reader(encoder));
}

} // namespace kelbo::remote
