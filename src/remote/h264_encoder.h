#pragma once
// The H.264 encoder of the remote session: one ffmpeg process per stream that reads raw BGRA
// pictures on its standard input and writes an Annex B stream on its standard output. Three
// tasks serve it: the feeder writes the latest picture ten times a second, the output reader
// cuts the stream into items for the session's channel, the error reader turns the helper's
// error lines into the session's last error.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include "platform/process.h"
#include "remote/encoder_output_channel.h"

namespace kelbo::remote {

// One picture of the window as the encoder takes it: `size` bytes (width × height × 4), rows
// from top to bottom without padding, each pixel blue, green, red, alpha. The bytes are shared
// with the capture and never changed once published.
struct EncoderPicture {
    std::shared_ptr<const std::uint8_t> pixels;
    std::size_t size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The latest picture, or none before the first one. Called from any thread; it should only
// copy the reference and the numbers under the capture's lock.
using PictureSource = std::function<std::optional<EncoderPicture>()>;

// Records a text as the session's last error (the caller binds the handle and its token).
// Called from any thread.
using ErrorSink = std::function<void(std::string)>;

struct EncoderQuality {
    std::uint32_t width = 1280; // of the video, in pixels; the height follows
    std::uint32_t bitrate_kbps = 800;
};

struct StreamSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const StreamSize&) const = default;
};

// The helper's arguments (after the program) for a stream of `size` pictures.
std::vector<std::string> encoder_arguments(StreamSize size, EncoderQuality quality);

// The first line of one read of the helper's error stream that is not blank, trimmed and cut
// to 200 characters; none when every line is blank.
std::optional<std::string> encoder_error_line(std::string_view bytes);

namespace detail {
struct PipeTask;
}

// A running encoder. Destroying it aborts its tasks and kills the process; stop_encoder is the
// orderly way.
class Encoder {
  public:
    Encoder(Encoder&&) noexcept;
    Encoder& operator=(Encoder&&) noexcept;
    ~Encoder();

    // The size of the pictures it was started for.
    StreamSize stream_size() const { return size_; }
    // True once the process has ended (for the session's watchdog).
    bool has_exited() const;

  private:
    friend struct EncoderAccess;
    Encoder() = default;
    void abort_tasks();

    std::unique_ptr<platform::PipedProcess> process_;
    std::optional<boost::asio::strand<boost::asio::any_io_executor>> strand_;
    std::shared_ptr<detail::PipeTask> feeder_, output_reader_, error_reader_;
    StreamSize size_;
};

struct StartedEncoder {
    Encoder encoder;
    EncoderOutputReceiver output;
};

// Asked by the feeder at each tick that has a picture of the encoder's size, just before it is
// written: false skips the tick, so no picture is encoded while the connection cannot take the
// ones already made (the next picture then still follows the last one encoded, and needs no key
// frame). Called on the encoder's strand.
using FeedGate = std::function<bool()>;

// Waits up to 1.5 s for a first picture, starts `ffmpeg` for its size and the three tasks on
// the calling coroutine's executor. None when it failed; the failure has been recorded with
// `record_error` then. Without a gate every tick writes the latest picture.
boost::asio::awaitable<std::optional<StartedEncoder>> start_encoder(std::filesystem::path ffmpeg,
                                                                    ErrorSink record_error,
                                                                    PictureSource pictures,
                                                                    EncoderQuality quality,
                                                                    FeedGate may_feed = {});

// Empties the slot and shuts its encoder down: the feeder ends (the input closes), the process
// is killed and waited for at most 600 ms, the readers end. Nothing when the slot is empty.
boost::asio::awaitable<void> stop_encoder(std::optional<Encoder>& slot);

} // namespace kelbo::remote
