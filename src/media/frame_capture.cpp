#include <cmath>

#include "media/input_checks.h"
#include "media/media_commands.h"
#include "media/media_texts.h"
#include "media/probe.h"
#include "media/sidecar_run.h"

namespace kelbo::media {

namespace {

// The first run, seeking to t, only ever yields a frame that starts at or after t. When t lies
// inside the last frame (after its start, before the end) there is none, so that run exits 0
// without writing. The probe tells such a time from one past the end, which stays a failure.
//
// The second run takes the frame shown at t without seeking to a guessed earlier time: with
// "-noaccurate_seek" decoding starts at the key frame before t and nothing is dropped, so the
// last frame is always decoded, however long it lasts; "tpad" repeats it, and the output's
// "-ss 0" keeps the first frame at or after t, which is a copy of it. Only that one frame is
// encoded, unlike "-update 1", which would encode every decoded frame. The padding is bounded
// (longer than the media itself, so it always reaches t from the last frame) so that a stream
// without a usable frame rate cannot make the filter pad forever.
Status capture_last_frame(const std::filesystem::path& ffmpeg, const std::string& src,
                          const std::string& dst, double timeSec) {
    auto probe = probe_media(src);
    if (!probe || !(timeSec <= probe->durationSec + kEndSlackSeconds))
        return fail(texts::kNoOutput);
    const std::string padding =
        "tpad=stop_mode=clone:stop_duration=" + fixed_decimals(probe->durationSec + 1, 3);
    return run_sidecar_writing(ffmpeg,
                               {"-y", "-noaccurate_seek", "-ss", fixed_decimals(timeSec, 3), "-i",
                                path_arg(src), "-vf", padding, "-ss", "0", "-frames:v", "1", "-q:v",
                                "2", path_arg(dst)},
                               dst);
}

} // namespace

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
    OutputBefore before(dst);
    if (auto ran =
            run_sidecar(*ffmpeg, {"-y", "-ss", fixed_decimals(timeSec, 3), "-i", path_arg(src),
                                  "-frames:v", "1", "-q:v", "2", path_arg(dst)});
        !ran)
        return ran;
    if (before.written())
        return {};
    return capture_last_frame(*ffmpeg, src, dst, timeSec);
}

} // namespace kelbo::media
