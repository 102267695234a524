#pragma once
#include <filesystem>
#include <string>

#include "common/result.h"

namespace kelbo::media {

// Whether a fallback may delete what a failed first attempt left at the output path.
enum class OutputCleanup {
    always,           // the output is ours to overwrite and remove
    keep_preexisting, // never delete a file that was there before the job began
};

// Writes the first audio stream of `source` to `output`: a stream copy first, then AAC
// 192 kbit/s in the "ipod" container after deleting what the copy left.
Status extract_audio_track(const std::string& source, const std::string& output,
                           const std::filesystem::path& ffmpeg,
                           OutputCleanup cleanup = OutputCleanup::always,
                           bool output_preexisted = false);

} // namespace kelbo::media
