#include <cmath>

#include "media/atempo.h"
#include "media/input_checks.h"
#include "media/media_commands.h"
#include "media/media_texts.h"
#include "media/probe.h"
#include "media/sidecar_run.h"

namespace kelbo::media {

std::string atempo_chain(double x) {
    std::string chain;
    auto append = [&](const std::string& filter) {
        if (!chain.empty())
            chain += ',';
        chain += filter;
    };
    while (x > 2) {
        append("atempo=2.000000");
        x /= 2;
    }
    while (x < 0.5) {
        append("atempo=0.500000");
        x *= 2;
    }
    append("atempo=" + fixed_decimals(x, 6));
    return chain;
}

Status media_audio_speed(const std::string& src, const std::string& dst, double rate) {
    if (!std::isfinite(rate) || rate < 0.1 || rate > 4.0)
        return fail(texts::kRateOutOfRange);
    auto probe = probe_for_output(src, dst);
    if (!probe)
        return fail(probe.error());
    if (!probe->hasAudio)
        return fail(texts::kNoAudioTrack);
    auto ffmpeg = find_sidecar("ffmpeg");
    if (!ffmpeg)
        return fail(ffmpeg.error());
    return run_sidecar_writing(*ffmpeg,
                               {"-y", "-i", path_arg(src), "-vn", "-map", "0:a:0", "-filter:a",
                                atempo_chain(rate), "-c:a", "aac", "-b:a", "192k", "-f", "ipod",
                                path_arg(dst)},
                               dst);
}

} // namespace kelbo::media
