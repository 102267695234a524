#pragma once
#include <string>
#include <string_view>

namespace kelbo::media {

// One short message for the user from a helper's error output (valid UTF-8): a known cause
// when the text names one, else "处理失败：" and its last non-blank line, never empty.
std::string ffmpeg_failure_message(std::string_view text);

} // namespace kelbo::media
