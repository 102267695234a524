#include "media/audio_track.h"
#include "media/input_checks.h"
#include "media/media_commands.h"
#include "media/media_texts.h"
#include "media/probe.h"
#include "media/sidecar_run.h"

namespace kelbo::media {

Status media_extract_audio(const std::string& src, const std::string& dst) {
    if (auto ok = check_source_file(src); !ok)
        return fail(ok.error());
    if (auto ok = check_target_dir(dst); !ok)
        return fail(ok.error());
    if (auto ok = check_output_not_source(src, dst); !ok)
        return ok;
    auto probe = probe_media(src);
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
