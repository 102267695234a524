#pragma once
// The eight media commands. Each is a plain blocking function: the dispatcher runs it on the
// blocking pool and turns an escaping exception into the command's "<operation>线程异常：" text.
#include <string>
#include <vector>

#include "common/result.h"

namespace kelbo::media {

struct ProbeResult {
    double durationSec = 0; // may be non-finite; answered as null then
    bool hasVideo = false;
    bool hasAudio = false;
};

Result<ProbeResult> media_probe(const std::string& path);
Result<std::vector<float>> media_waveform(const std::string& path);
Status media_trim(const std::string& src, const std::string& dst, double startSec, double endSec);
Status media_audio_trim(const std::string& src, const std::string& dst, double startSec,
                        double endSec);
Status media_audio_speed(const std::string& src, const std::string& dst, double rate);
Status media_capture_frame(const std::string& src, const std::string& dst, double timeSec);
Status media_extract_audio(const std::string& src, const std::string& dst);
Status media_separate(const std::string& src, const std::string& videoDst,
                      const std::string& audioDst);

} // namespace kelbo::media
