#include <cmath>

#include "media/input_checks.h"
#include "media/media_commands.h"
#include "media/media_texts.h"
#include "media/sidecar_run.h"

namespace kelbo::media {

Status media_capture_frame(const std::string& src, const std::string& dst, double timeSec) {
    if (auto ok = check_source_file(src); !ok)
        return fail(ok.error());
    if (auto ok = check_target_dir(dst); !ok)
        return fail(ok.error());
    if (!std::isfinite(timeSec) || timeSec < 0 || timeSec > kLongestMediaSeconds)
        return fail(texts::kCaptureTimeInvalid);
    auto ffmpeg = find_sidecar("ffmpeg");
    if (!ffmpeg)
        return fail(ffmpeg.error());
    // A time past the end makes the helper exit 0 without writing a frame: that is a failure.
    return run_sidecar_writing(*ffmpeg,
                               {"-y", "-ss", fixed_decimals(timeSec, 3), "-i", path_arg(src),
                                "-frames:v", "1", "-q:v", "2", path_arg(dst)},
                               dst);
}

} // namespace kelbo::media
