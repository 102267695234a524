#include "media/input_checks.h"
#include "media/media_commands.h"
#include "media/media_texts.h"
#include "media/probe.h"
#include "media/sidecar_run.h"

namespace kelbo::media {

Status media_audio_trim(const std::string& src, const std::string& dst, double startSec,
                        double endSec) {
    auto probe = probe_for_output(src, dst);
    if (!probe)
        return fail(probe.error());
    if (!probe->hasAudio)
        return fail(texts::kNoAudioTrack);
    if (!(probe->durationSec > 0))
        return fail(texts::kNoAudioDuration);
    auto end = check_trim_range(startSec, endSec, probe->durationSec);
    if (!end)
        return fail(end.error());
    const std::string start_text = fixed_decimals(startSec, 3);
    const std::string length_text = fixed_decimals(*end - startSec, 3);
    auto ffmpeg = find_sidecar("ffmpeg");
    if (!ffmpeg)
        return fail(ffmpeg.error());

    const std::string in = path_arg(src), out = path_arg(dst);
    std::vector<std::string> args = {"-y",  "-ss",  start_text, "-i",   in,     "-t", length_text,
                                     "-vn", "-map", "0:a:0",    "-c:a", "copy", out};
    if (run_sidecar_writing(*ffmpeg, args, dst))
        return {};
    remove_quietly(dst);
    args.erase(args.end() - 2);
    args.insert(args.end() - 1, {"aac", "-b:a", "192k", "-f", "ipod"});
    return run_sidecar_writing(*ffmpeg, args, dst);
}

} // namespace kelbo::media
