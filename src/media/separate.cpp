#include <sys/stat.h>

#include "media/audio_track.h"
#include "media/input_checks.h"
#include "media/media_commands.h"
#include "media/media_texts.h"
#include "media/probe.h"
#include "media/sidecar_run.h"

namespace kelbo::media {

namespace {

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

struct Outputs {
    std::string video, audio;
    bool video_existed, audio_existed;

    void discard() const {
        // A file that was there before the job began is never deleted: when no run of ours
        // wrote it, it is not ours, and when one did, "-y" had already replaced it.
        if (!video_existed)
            remove_quietly(video);
        if (!audio_existed)
            remove_quietly(audio);
    }
};

Status separate_video_track(const std::string& source, const Outputs& out,
                            const std::filesystem::path& ffmpeg) {
    const std::string in = path_arg(source), video = path_arg(out.video);
    auto copied = run_sidecar_writing(
        ffmpeg,
        {"-y", "-i", in, "-map", "0:v:0", "-an", "-c:v", "copy", "-movflags", "+faststart", video},
        out.video);
    if (!copied) {
        if (!out.video_existed)
            remove_quietly(out.video);
        auto encoded =
            run_sidecar_writing(ffmpeg,
                                {"-y", "-i", in, "-map", "0:v:0", "-an", "-c:v", "libx264",
                                 "-preset", "fast", "-crf", "20", "-pix_fmt", "yuv420p", "-vf",
                                 "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-movflags", "+faststart", video},
                                out.video);
        if (!encoded)
            return encoded;
    }
    return extract_audio_track(source, out.audio, ffmpeg, OutputCleanup::keep_preexisting,
                               out.audio_existed);
}

} // namespace

Status media_separate(const std::string& src, const std::string& videoDst,
                      const std::string& audioDst) {
    if (auto ok = check_source_file(src); !ok)
        return fail(ok.error());
    if (auto ok = check_target_dir(videoDst); !ok)
        return fail(ok.error());
    if (auto ok = check_target_dir(audioDst); !ok)
        return fail(ok.error());
    if (auto ok = check_output_not_source(src, videoDst); !ok)
        return ok;
    if (auto ok = check_output_not_source(src, audioDst); !ok)
        return ok;
    // The audio would overwrite the finished video, under any spelling of the one file.
    if (same_output_target(videoDst, audioDst))
        return fail(texts::kSameOutputs);
    auto probe = probe_media(src);
    if (!probe)
        return fail(probe.error());
    if (!probe->hasVideo)
        return fail(texts::kNoVideo);
    if (!probe->hasAudio)
        return fail(texts::kNothingToSeparate);
    auto ffmpeg = find_sidecar("ffmpeg");
    if (!ffmpeg)
        return fail(ffmpeg.error());

    const Outputs out{videoDst, audioDst, path_exists(videoDst), path_exists(audioDst)};
    auto separated = separate_video_track(src, out, *ffmpeg);
    if (!separated)
        out.discard();
    return separated;
}

} // namespace kelbo::media
