#include "media/waveform.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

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
        auto magnitude =
            static_cast<std::uint32_t>(sample < 0 ? -static_cast<int>(sample) : sample);
        auto& peak = peaks_[index_ / per_bucket_];
        peak = std::max(peak, magnitude);
    }
    ++index_;
}

void WaveformReducer::feed(std::string_view bytes) {
    std::size_t i = 0;
    auto byte = [&](std::size_t k) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
    };
    if (carry_ >= 0 && !bytes.empty()) {
        add(static_cast<std::int16_t>(static_cast<unsigned>(carry_) | (byte(0) << 8)));
        carry_ = -1;
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2)
        add(static_cast<std::int16_t>(byte(i) | (byte(i + 1) << 8)));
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
    Status write(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failure();
            bytes.remove_prefix(static_cast<std::size_t>(n));
            size_ += static_cast<std::uint64_t>(n);
        }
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

  private:
    static std::unexpected<std::string> failure() {
        return fail(std::string(texts::kFailedPrefix) + sys_error_text(errno));
    }
    int fd_ = -1;
    std::uint64_t size_ = 0;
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
    std::optional<std::string> spill_error;
    auto out = platform::run_process_streaming(
        *ffmpeg,
        {"-v", "error", "-i", path_arg(path), "-vn", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"},
        [&](std::string_view chunk) -> Status {
            auto written = spill.write(chunk);
            if (!written)
                spill_error = written.error();
            return written;
        });
    if (spill_error)
        return fail(*spill_error);
    if (!out)
        return fail(format_text(texts::kStartFailed, "ffmpeg", out.error()));
    if (out->exit_code != 0)
        return fail(ffmpeg_failure_message(decode_utf8_lossy(out->stderr_bytes)));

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
