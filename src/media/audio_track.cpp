#include "media/audio_track.h"

#include "media/sidecar_run.h"

namespace kelbo::media {

Status extract_audio_track(const std::string& source, const std::string& output,
                           const std::filesystem::path& ffmpeg, OutputCleanup cleanup,
                           bool output_preexisted) {
    const std::string in = path_arg(source), out = path_arg(output);
    if (run_sidecar_writing(ffmpeg, {"-y", "-i", in, "-vn", "-map", "0:a:0", "-c:a", "copy", out},
                            output))
        return {};
    if (cleanup == OutputCleanup::always || !output_preexisted)
        remove_quietly(output);
    return run_sidecar_writing(
        ffmpeg,
        {"-y", "-i", in, "-vn", "-map", "0:a:0", "-c:a", "aac", "-b:a", "192k", "-f", "ipod", out},
        output);
}

} // namespace kelbo::media
