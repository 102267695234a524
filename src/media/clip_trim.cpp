#include <cmath>
#include <optional>
#include <sys/stat.h>

#include "media/input_checks.h"
#include "media/media_commands.h"
#include "media/media_texts.h"
#include "media/movie_header.h"
#include "media/probe.h"
#include "media/sidecar_run.h"

namespace kelbo::media {

namespace {

// The copy starts at a key frame; it is kept only when it is what was asked for.
bool copy_is_usable(const std::string& dst, double length) {
    struct stat st {};
    if (::stat(dst.c_str(), &st) != 0 || st.st_size <= 4096)
        return false;
    // A plain MP4, as the copy writes it, states in its movie header the duration that the
    // probe would report; reading it spares a second helper run, which costs about as much as
    // the cut itself. Any other file is probed.
    std::optional<double> duration = movie_header_duration(dst);
    if (!duration) {
        auto probe = probe_media(dst);
        if (!probe)
            return false;
        duration = probe->durationSec;
    }
    return std::fabs(*duration - length) < 0.5;
}

// The source's probe. A plain MP4 with a picture track states in its movie header all that the
// trim asks of the probe, the duration being the very number the probe reports; reading it
// spares a helper run that costs about as much as the cut itself. Anything else is probed.
Result<ProbeResult> probe_trim_source(const std::string& src, const std::string& dst) {
    if (auto ok = check_source_and_output(src, dst); !ok)
        return fail(ok.error());
    if (auto header = read_movie_header(src); header && header->hasVideo)
        return ProbeResult{header->durationSec, header->hasVideo, header->hasAudio};
    return probe_media(src);
}

} // namespace

Status media_trim(const std::string& src, const std::string& dst, double startSec, double endSec) {
    auto probe = probe_trim_source(src, dst);
    if (!probe)
        return fail(probe.error());
    if (!probe->hasVideo)
        return fail(texts::kNoVideo);
    if (!(probe->durationSec > 0))
        return fail(texts::kNoVideoDuration);
    auto end = check_trim_range(startSec, endSec, probe->durationSec);
    if (!end)
        return fail(end.error());
    const double length = *end - startSec;
    const std::string start_text = fixed_decimals(startSec, 3);
    const std::string length_text = fixed_decimals(length, 3);
    auto ffmpeg = find_sidecar("ffmpeg");
    if (!ffmpeg)
        return fail(ffmpeg.error());

    const std::string in = path_arg(src), out = path_arg(dst);
    auto copied = run_sidecar_writing(
        *ffmpeg,
        {"-y", "-ss", start_text, "-t", length_text, "-i", in, "-map", "0:v:0", "-map", "0:a:0?",
         "-c", "copy", "-avoid_negative_ts", "make_zero", "-movflags", "+faststart", out},
        dst);
    if (copied && copy_is_usable(dst, length))
        return {};
    remove_quietly(dst);
    return run_sidecar_writing(*ffmpeg,
                               {"-y",        "-i",        in,
                                "-ss",       start_text,  "-t",
                                length_text, "-map",      "0:v:0",
                                "-map",      "0:a:0?",    "-c:v",
                                "libx264",   "-preset",   "fast",
                                "-crf",      "18",        "-pix_fmt",
                                "yuv420p",   "-vf",       "pad=ceil(iw/2)*2:ceil(ih/2)*2:0:0:black",
                                "-c:a",      "aac",       "-b:a",
                                "192k",      "-movflags", "+faststart",
                                out},
                               dst);
}

} // namespace kelbo::media
