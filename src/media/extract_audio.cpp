#include "media/audio_track.h"
#include "media/input_checks.h"
#include "media/media_commands.h"
#include "media/media_texts.h"
#include "media/probe.h"
#include "media/sidecar_run.h"

namespace kelbo::media {

Status media_extract_audio(const std::string& src, const std::string& dst) {
    auto probe = probe_for_output(src, dst);
    if (!probe)
        return fail(probe.error());
    if (!probe->hasAudio)
        return fail(texts::kVideoWithoutAudio);
    auto ffmpeg = find_sidecar("ffmpeg");
    if (!ffmpeg)
        return fail(ffmpeg.error());
    return extract_audio_track(src, dst, *ffmpeg);
}

} // namespace kelbo::media
