#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kelbo::media {

// Reduces raw s16le mono PCM, fed in pieces of any size, to the peaks of 256 equal buckets
// normalised to the loudest one. It must know the total byte count beforehand, so it needs
// constant memory whatever the length of the sound; trailing samples that fill no bucket and
// a trailing odd byte are ignored.
class WaveformReducer {
  public:
    static constexpr std::size_t kBuckets = 256;

    explicit WaveformReducer(std::uint64_t total_bytes);
    void feed(std::string_view bytes);
    std::vector<float> finish() const;

  private:
    void add(std::int16_t sample);

    std::uint64_t per_bucket_;
    std::uint64_t used_samples_;
    std::uint64_t index_ = 0;
    int carry_ = -1; // the low byte of a sample split between two pieces
    std::array<std::uint32_t, kBuckets> peaks_{};
};

// The 256 peaks of the sound of a media file, decoded by ffmpeg to 8000 Hz mono.
Result<std::vector<float>> read_waveform(const std::string& path);

} // namespace kelbo::media
