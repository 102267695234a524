#pragma once
#include <string>
#include <string_view>

#include "common/result.h"
#include "media/media_commands.h"

namespace kelbo::media {

// Duration and track kinds of a media file, read with ffprobe.
Result<ProbeResult> probe_media(const std::string& path);
// The checks of a command that writes `dst` from `src` (the source exists, the target folder
// exists, the output is not the source), then the source's probe.
Result<ProbeResult> probe_for_output(const std::string& src, const std::string& dst);
// The ProbeResult of ffprobe's JSON output (-show_format -show_streams).
Result<ProbeResult> parse_probe_output(std::string_view json_text);

} // namespace kelbo::media
