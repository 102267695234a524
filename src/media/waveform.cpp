#include "media/waveform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "common/sys_error.h"
#include "common/text_format.h"
#include "media/failure_message.h"
#include "media/input_checks.h"
#include "media/media_commands.h"
#include "media/media_texts.h"
#include "media/sidecar_run.h"
#include "media/utf8_text.h"
#include "platform/process.h"

namespace kelbo::media {

WaveformReducer::WaveformReducer(std::uint64_t total_bytes)
    : per_bucket_(total_bytes / (2 * kBuckets)), used_samples_(per_bucket_ * kBuckets) {}

void WaveformReducer::add(std::int16_t sample) {
    if (index_ < used_samples_) {
        // As an integer, so that -32768 counts as 32768.
        auto magnitude = static_cast<std::uint32_t>(std::abs(static_cast<int>(sample)));
        auto& peak = peaks_[index_ / per_bucket_];
        peak = std::max(peak, magnitude);
    }
    ++index_;
}

void WaveformReducer::feed(std::string_view bytes) {
    auto byte = [&](std::size_t k) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
    };
    std::size_t i = 0;
    if (carry_ >= 0 && !bytes.empty()) {
        add(static_cast<std::int16_t>(static_cast<unsigned>(carry_) | (byte(0) << 8)));
        carry_ = -1;
        i = 1;
    }
    // Whole runs of samples of one bucket at a time: a plain loop over the bytes that the
    // compiler can vectorise, instead of a division and a branch per sample.
    while (i + 1 < bytes.size() && index_ < used_samples_) {
        std::uint64_t left_in_bucket = per_bucket_ - index_ % per_bucket_;
        std::size_t run = static_cast<std::size_t>(
            std::min<std::uint64_t>(left_in_bucket, (bytes.size() - i) / 2));
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + i);
        std::uint32_t peak = peaks_[index_ / per_bucket_];
        for (std::size_t k = 0; k < run; ++k) {
            auto sample = static_cast<std::int16_t>(p[2 * k] | (p[2 * k + 1] << 8));
            peak = std::max(peak, static_cast<std::uint32_t>(std::abs(static_cast<int>(sample))));
        }
        peaks_[index_ / per_bucket_] = peak;
        index_ += run;
        i += 2 * run;
    }
    // What is past the last bucket only counts.
    std::size_t rest = (bytes.size() - i) / 2;
    index_ += rest;
    i += 2 * rest;
    if (i < bytes.size())
        carry_ = static_cast<int>(byte(i));
}

std::vector<float> WaveformReducer::finish() const {
    std::vector<float> values(kBuckets, 0.0f);
    std::uint32_t loudest = *std::max_element(peaks_.begin(), peaks_.end());
    if (loudest == 0)
        return values;
    for (std::size_t i = 0; i < kBuckets; ++i)
        values[i] = static_cast<float>(peaks_[i]) / static_cast<float>(loudest);
    return values;
}

namespace {

// The decoded signal waits in an unnamed temporary file, not in memory: about 16 kB per
// second of sound, gone from the disk as soon as it is closed, even after a crash.
class SpillFile {
  public:
    ~SpillFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Status open() {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
        if (ec)
            dir = "/tmp";
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            return {};
        std::string name = (dir / "kelbo-wave-XXXXXX").string();
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0)
            return failure();
        ::unlink(name.c_str());
        return {};
    }
    int fd() const { return fd_; }
    // What the helper wrote into it.
    Status measure() {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            return failure();
        size_ = static_cast<std::uint64_t>(st.st_size);
        return {};
    }
    std::uint64_t size() const { return size_; }
    Status replay(std::uint64_t limit, WaveformReducer& reducer) {
        if (::lseek(fd_, 0, SEEK_SET) < 0)
            return failure();
        char buf[65536];
        while (limit > 0) {
            ssize_t n = ::read(
                fd_, buf, static_cast<std::size_t>(std::min<std::uint64_t>(limit, sizeof buf)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failure();
            if (n == 0)
                break;
            reducer.feed(std::string_view(buf, static_cast<std::size_t>(n)));
            limit -= static_cast<std::uint64_t>(n);
        }
        return {};
    }

    // Copies what arrives on the pipe into the file until every writer has closed it. The pipe
    // is not watched: it is emptied every few milliseconds, whole, so the helper's many small
    // writes (one per decoded frame, a few hundred bytes each) neither wake this thread nor
    // reach the file system one by one, where each would cost as much as the bytes. After a
    // failed write the pipe is still emptied, so the helper never blocks; the first error is
    // kept for the caller.
    Status fill_from(int pipe_fd) {
        constexpr std::size_t kChunk = 1 << 20;
        auto buf = std::make_unique<char[]>(kChunk);
        int pipe_size = ::fcntl(pipe_fd, F_GETPIPE_SZ);
        auto pause = std::chrono::milliseconds(pipe_size >= (1 << 20) ? 10 : 2);
        Status result;
        for (;;) {
            ssize_t n = ::read(pipe_fd, buf.get(), kChunk);
            if (n == 0)
                break;
            if (n < 0 && errno == EAGAIN) {
                std::this_thread::sleep_for(pause);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                if (result)
                    result = failure();
                break;
            }
            for (ssize_t at = 0; result && at < n;) {
                ssize_t w = ::write(fd_, buf.get() + at, static_cast<std::size_t>(n - at));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0) {
                    result = failure();
                    break;
                }
                at += w;
            }
        }
        return result;
    }

  private:
    static std::unexpected<std::string> failure() {
        return fail(std::string(texts::kFailedPrefix) + sys_error_text(errno));
    }
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The pipe the helper writes the signal into: both ends closed on exec, so that a helper
// started meanwhile by another command never holds this one's pipe open, as large as the
// system allows without privileges, the reading end never blocking.
struct SignalPipe {
    int read = -1, write = -1;
    ~SignalPipe() {
        close_write();
        if (read >= 0)
            ::close(read);
    }
    void close_write() {
        if (write >= 0)
            ::close(std::exchange(write, -1));
    }
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        (void)::fcntl(write, F_SETPIPE_SZ, 1 << 20);
        return ::fcntl(read, F_SETFL, O_NONBLOCK) == 0;
    }
};

} // namespace

Result<std::vector<float>> read_waveform(const std::string& path) {
    if (auto ok = check_source_file(path); !ok)
        return fail(ok.error());
    auto ffmpeg = find_sidecar("ffmpeg");
    if (!ffmpeg)
        return fail(ffmpeg.error());

    SpillFile spill;
    if (auto opened = spill.open(); !opened)
        return fail(opened.error());
    // The helper writes the signal into a pipe that a thread of ours empties into the file in
    // large pieces: written into the file directly, its writes of a few hundred bytes each cost
    // the file system more than the decoding around them.
    SignalPipe pipe;
    if (!pipe.open())
        return fail(std::string(texts::kFailedPrefix) + sys_error_text(errno));
    Status filled;
    std::thread filler([&] { filled = spill.fill_from(pipe.read); });
    auto out = platform::run_process_to_fd(
        *ffmpeg,
        {"-v", "error", "-i", path_arg(path), "-vn", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"},
        pipe.write);
    // with the helper gone and our end closed, the filler reads the rest and the pipe's end
    pipe.close_write();
    filler.join();
    if (!out)
        return fail(format_text(texts::kStartFailed, "ffmpeg", out.error()));
    if (out->exit_code != 0)
        return fail(ffmpeg_failure_message(decode_utf8_lossy(out->stderr_bytes)));
    if (!filled)
        return fail(filled.error());
    if (auto measured = spill.measure(); !measured)
        return fail(measured.error());

    const std::uint64_t total = spill.size();
    if (total / 2 == 0)
        return fail(texts::kNoAudioData);
    WaveformReducer reducer(total);
    // Only the samples that fill the 256 buckets are read back.
    if (auto ok = spill.replay(
            total / (2 * WaveformReducer::kBuckets) * 2 * WaveformReducer::kBuckets, reducer);
        !ok)
        return fail(ok.error());
    return reducer.finish();
}

Result<std::vector<float>> media_waveform(const std::string& path) {
    return read_waveform(path);
}

} // namespace kelbo::media
