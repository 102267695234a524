#include "remote/jpeg_snapshot.h"

#include <array>
#include <chrono>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "common/text_format.h"
#include "platform/process.h"

namespace kelbo::remote {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kSnapshotWidth = 1000;
constexpr auto kSnapshotExitPoll = 10ms;

asio::awaitable<void> write_picture(asio::posix::stream_descriptor& input,
                                    const EncoderPicture& picture) {
    if (picture.size == 0)
        throw boost::system::system_error(asio::error::eof);
    co_await asio::async_write(input, asio::buffer(picture.pixels.get(), picture.size),
                               asio::use_awaitable);
    input.close();
}

// Reads the pipe to its end; the helper's error stream is drained only so that it can never
// fill up and stop the helper.
asio::awaitable<void> collect(asio::posix::stream_descriptor& pipe, Bytes* into) {
    std::array<std::uint8_t, 65536> buffer;
    for (;;) {
        error_code ec;
        std::size_t n = co_await pipe.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::eof)
            co_return;
        if (ec)
            throw boost::system::system_error(ec);
        if (into)
            into->insert(into->end(), buffer.begin(), buffer.begin() + n);
    }
}

} // namespace

std::vector<std::string> snapshot_arguments(StreamSize size) {
    return {"-hide_banner",
            "-loglevel",
            "error",
            "-f",
            "rawvideo",
            "-pix_fmt",
            "bgra",
            "-s",
            format_text("{}x{}", size.width, size.height),
            "-i",
            "pipe:0",
            "-vf",
            format_text("scale={}:-2", kSnapshotWidth),
            "-frames:v",
            "1",
            "-f",
            "image2pipe",
            "-vcodec",
            "mjpeg",
            "-q:v",
            "5",
            "pipe:1"};
}

asio::awaitable<std::optional<Bytes>> jpeg_snapshot(std::filesystem::path ffmpeg,
                                                    PictureSource pictures,
                                                    std::chrono::milliseconds time_limit) {
    auto picture = pictures();
    if (!picture)
        co_return std::nullopt;
    auto process = platform::PipedProcess::start(
        ffmpeg, snapshot_arguments({picture->width, picture->height}));
    if (!process)
        co_return std::nullopt;
    int in = process->take_stdin(), out = process->take_stdout(), err = process->take_stderr();
    auto executor = co_await asio::this_coro::executor;
    if (in < 0 || out < 0 || err < 0) {
        for (int fd : {in, out, err})
            if (fd >= 0)
                ::close(fd);
        co_return std::nullopt;
    }
    asio::posix::stream_descriptor input(executor, in), output(executor, out),
        errors(executor, err);

    // The limit covers the write too, and the pipes are read while the picture is written, so
    // a helper that stops reading or fills its output holds the session up to the limit at most.
    const auto deadline = Clock::now() + time_limit;
    asio::steady_timer timer(executor, deadline);
    Bytes jpeg;
    using namespace asio::experimental::awaitable_operators;
    try {
        // Built apart from the co_await: GCC 12 mishandles temporaries inside one.
        auto work = (write_picture(input, *picture) && collect(output, &jpeg) &&
                     collect(errors, nullptr)) ||
                    timer.async_wait(asio::use_awaitable);
        auto outcome = co_await std::move(work);
        if (outcome.index() != 0)
            co_return std::nullopt;
    } catch (const boost::system::system_error&) {
        co_return std::nullopt;
    }
    picture.reset();

    // Both pipes are at their end; the helper is about to exit.
    while (!process->has_exited()) {
        if (Clock::now() >= deadline)
            co_return std::nullopt;
        timer.expires_after(kSnapshotExitPoll);
        error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    if (jpeg.empty())
        co_return std::nullopt;
    co_return jpeg;
}

} // namespace kelbo::remote
