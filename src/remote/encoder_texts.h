#pragma once
// The encoder pipeline's and the status ticker's texts, as the session shows them in its last
// error.
#include <string_view>

namespace kelbo::remote::texts {

inline constexpr std::string_view kNoPictureYet =
    "暂无窗口画面（窗口可能已最小化），待画面恢复后自动重开编码器";
inline constexpr std::string_view kEncoderStartFailed = "启动内置编码器失败：{}";
inline constexpr std::string_view kNoInputPipe = "编码器无输入管道";
inline constexpr std::string_view kNoOutputPipe = "编码器无输出管道";
inline constexpr std::string_view kNoErrorPipe = "编码器无错误管道";
inline constexpr std::string_view kEncoderSaid = "编码器：{}";

// The status ticker's texts; the ticker clears a text that begins with kPictureUnavailable.
inline constexpr std::string_view kPictureUnavailable = "窗口画面暂不可采集";
inline constexpr std::string_view kUnavailableBecause = "{}：{}";
inline constexpr std::string_view kWaitingForFirstPicture = "等待首帧…";
inline constexpr std::string_view kWindowMinimized = "窗口已最小化，恢复后自动继续";
inline constexpr std::string_view kCaptureEnded = "{}：采集已停止（窗口可能已关闭），保持最后画面";

} // namespace kelbo::remote::texts
